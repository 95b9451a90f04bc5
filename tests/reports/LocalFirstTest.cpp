// The local-first rule: when the device's figures stand alone, and when the service's
// answer replaces them. The service is a function here, answering at once, so each case
// shows which way the rule went; the outbox is the real one on a device file.

#include "Outbox.h"
#include "ReportsApi.h"
#include "TempDir.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vq::reports {
namespace {

    const QString kShop = QStringLiteral("shop-1");
    const QDateTime kNow = QDateTime::fromString("2026-03-11T12:00:00.000Z", Qt::ISODateWithMs);

    enum class Cloud { Answers, Fails, NotAsked };
    enum class Local { Works, Throws, NotWorthShowing };

    struct Case {
        const char* name;
        bool localShop;
        qint64 unsentAgoMs; // < 0: nothing unsent
        Local local;
        Cloud cloud;
        bool errorWhenAlone;
        const char* shown; // what was shown, in order, "|" between
        const char* error;
        // Whether the service function was called at all.
        bool cloudAsked;
    };

    class Rule : public ::testing::TestWithParam<Case> { };

    TEST_P(Rule, ShowsTheRightFiguresInOrder)
    {
        const Case c = GetParam();
        QTemporaryDir dir;
        auto db = LocalDatabase::open(dir.filePath("tillharbour")).take();
        // A negative age writes nothing. Otherwise one unsent "sale" create is queued with a
        // timestamp that many milliseconds before kNow.
        if (c.unsentAgoMs >= 0)
            db->transaction([&](LocalDatabase::Tx& tx) {
                Outbox::queue(tx, "sale", "s1", "create", {}, kShop,
                    kNow.addMSecs(-c.unsentAgoMs).toString(Qt::ISODateWithMs));
            });

        QStringList shown;
        QString error = "(none)";
        bool asked = false;
        LocalFirstRead<QString> read;
        // Throws to stand for a broken device file. NotWorthShowing returns "empty", which
        // worthShowing turns down.
        read.local = [&]() -> QString {
            if (c.local == Local::Throws)
                throw std::runtime_error("broken file");
            return c.local == Local::NotWorthShowing ? QStringLiteral("empty") : QStringLiteral("device");
        };
        read.worthShowing = [](const QString& figures) { return figures != "empty"; };
        read.errorWhenAlone = c.errorWhenAlone;
        // Calls back at once, so every display happens inside run() and can be checked right
        // after.
        read.cloud = [&](Answer<QString> done) {
            asked = true;
            if (c.cloud == Cloud::Answers)
                done(QStringLiteral("service"), {});
            else
                done(std::nullopt, QStringLiteral("Could not load reports"));
        };
        read.show = [&](const QString& figures) { shown.append(figures); };
        read.fail = [&](const QString& message) { error = message; };
        // The outbox types checked for unsent work are "sale" and "saleReturn".
        read.run({ db.get(), kShop, c.localShop, { "sale", "saleReturn" }, kNow });

        // The order matters: "device|service" means the device's figures were shown first and then
        // replaced by the service's answer.
        EXPECT_EQ(shown.join('|'), QString::fromLatin1(c.shown));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        EXPECT_EQ(asked, c.cloudAsked);
    }

    constexpr qint64 kMinutes = 60'000;
    // The cases show that a ten-minute-old unsent sale keeps the device's figures without asking
    // the service, while a two-day-old one asks. A held-back local result is shown when the
    // service fails, unless errorWhenAlone asks for the error instead.
    INSTANTIATE_TEST_SUITE_P(LocalFirst, Rule,
        ::testing::Values(
            Case { "localShopNeverAsks", true, -1, Local::Works, Cloud::Answers, false, "device", "(none)", false },
            Case { "unsentSaleTenMinutesAgoKeepsTheDevice", false, 10 * kMinutes, Local::Works, Cloud::Answers, false,
                "device", "(none)", false },
            Case { "unsentSaleTwoDaysAgoAsks", false, 2 * 24 * 60 * kMinutes, Local::Works, Cloud::Answers, false,
                "device|service", "(none)", true },
            Case { "nothingUnsentAsks", false, -1, Local::Works, Cloud::Answers, false, "device|service", "(none)",
                true },
            Case { "cloudFailureAfterLocalIsSilent", false, -1, Local::Works, Cloud::Fails, false, "device", "(none)",
                true },
            Case { "brokenDeviceAsksTheServiceAlone", false, 10 * kMinutes, Local::Throws, Cloud::Answers, false,
                "service", "(none)", true },
            Case { "brokenDeviceAndServiceShowTheError", false, -1, Local::Throws, Cloud::Fails, false, "",
                "Could not load reports", true },
            Case { "heldBackLocalShownWhenTheServiceFails", false, -1, Local::NotWorthShowing, Cloud::Fails, false,
                "empty", "(none)", true },
            Case { "heldBackLocalGivesTheErrorWhereTheReportSaysSo", false, -1, Local::NotWorthShowing, Cloud::Fails,
                true, "", "Could not load reports", true }),
        [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vq::reports
