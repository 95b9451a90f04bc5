// The host's list_printers and print_raw commands, end to end through CUPS.
#include "CupsFixture.h"
#include "DesktopHostBridge.h"

#include <QJsonArray>

namespace {

using vq::test::CupsPrinting;

vq::HostResult invokeAndWait(vq::host::DesktopHostBridge& bridge, const QString& command, const QJsonObject& args)
{
    std::optional<vq::HostResult> result;
    bridge.invoke(command, args, [&](const vq::HostResult& r) { result = r; });
    EXPECT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }));
    return result.value_or(vq::HostResult::failure(u"no answer"_qs));
}

TEST_F(CupsPrinting, HostCommandsListAndPrint)
{
    vq::host::DesktopHostBridge bridge;
    const vq::HostResult listed = invokeAndWait(bridge, u"list_printers"_qs, {});
    ASSERT_TRUE(listed.ok) << listed.error.toStdString();
    EXPECT_TRUE(listed.value.toArray().contains(m_queue));

    QByteArray bytes("\x1b@\x1b\x33\x1e\x1b\x61\x01"
                     "Hello\n\x1d\x56\x41\x30",
        18);
    QJsonArray data;
    for (char b : bytes)
        data.append(int(quint8(b)));
    const vq::HostResult printed
        = invokeAndWait(bridge, u"print_raw"_qs, { { u"printer"_qs, m_queue }, { u"data"_qs, data } });
    ASSERT_TRUE(printed.ok) << printed.error.toStdString();
    ASSERT_TRUE(vq::test::waitUntil([&] { return m_printer.finished(); }, 60000));
    EXPECT_TRUE(m_printer.received() == bytes);
}

TEST(HostPrintRaw, RefusesDataThatIsNotBytes)
{
    vq::host::DesktopHostBridge bridge;
    for (const QJsonValue& data : { QJsonValue(u"hello"_qs), QJsonValue(QJsonArray { 1, 256 }),
             QJsonValue(QJsonArray { -1 }), QJsonValue(QJsonArray { 1.5 }), QJsonValue(QJsonArray { u"7"_qs }) }) {
        const vq::HostResult r
            = invokeAndWait(bridge, u"print_raw"_qs, { { u"printer"_qs, u"x"_qs }, { u"data"_qs, data } });
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.startsWith(u"failed:")) << r.error.toStdString();
    }
    const vq::HostResult missing = invokeAndWait(bridge, u"print_raw"_qs,
        { { u"printer"_qs, u"vq-no-such-printer"_qs }, { u"data"_qs, QJsonArray { 27, 64 } } });
    EXPECT_EQ(missing.error, u"unavailable:Windows has no printer called \"vq-no-such-printer\""_qs);
}

} // namespace
