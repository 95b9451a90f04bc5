/*
 * Tests small shared helpers. These are date formatting and strict date-key parsing, initials from
 * a name, and a key-value store that treats unreadable entries as empty. They also include toasts
 * that number themselves from zero and remove themselves after a fixed lifetime.
 */
#include "DateTime.h"
#include "KeyValueStore.h"
#include "TempDir.h"
#include "Toasts.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace vq;

TEST(DateTime, DisplayInAccra)
{
    // The input is UTC and the display shows the same 07:04, since Accra keeps UTC with no offset.
    const QDateTime when = QDateTime::fromString("2026-03-05T07:04:09.120Z", Qt::ISODateWithMs);
    EXPECT_EQ(datetime::formatDateTime(when), "5 Mar 2026, 07:04");
    EXPECT_EQ(datetime::formatDate(when), "5 Mar 2026");
    EXPECT_EQ(datetime::formatTime(when), "07:04");
    EXPECT_EQ(datetime::toIso(when), "2026-03-05T07:04:09.120Z");
    EXPECT_TRUE(datetime::nowIso().endsWith('Z'));
    // nowIso has the fixed 24-character shape of the toIso result above, with milliseconds and a
    // trailing Z.
    EXPECT_EQ(datetime::nowIso().size(), 24);
}

TEST(DateTime, LocalDateKeys)
{
    struct Case {
        const char* key;
        bool valid;
    };
    // Only exact YYYY-MM-DD keys naming a real calendar day pass: 2024-02-29 is a leap day and
    // 2023-02-29 is not. Unpadded months, missing dashes, stray spaces or line endings, non-ASCII
    // bytes and a time part are all refused.
    const Case cases[] = {{"2024-02-29", true}, {"2024-02-30", false}, {"2023-02-29", false}, {"2024-2-01", false},
                          {"2024-02-01 ", false}, {"20240201", false}, {"2024-13-01", false}, {"", false},
                          {"2024-02-01\n", false}, {"\n2024-02-01", false}, {"2024-02-01\r\n", false},
                          {"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-02-01", false}, {"2024-02-01T00:00", false}};
    for (const Case& c : cases) {
        const auto parsed = datetime::parseLocalDateKey(QString::fromUtf8(c.key));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.key;
        // A parsed key is midnight of that day and formats back to the identical string.
        if (parsed) {
            EXPECT_EQ(parsed->time(), QTime(0, 0));
            EXPECT_EQ(datetime::localDateKey(*parsed), QString::fromLatin1(c.key));
        }
    }
}

TEST(DateTime, Initials)
{
    // Takes the first letters of the first two words, uppercased, and ignores surrounding spaces;
    // an empty name gives an empty result.
    EXPECT_EQ(datetime::initials("ama serwaa owusu"), "AS");
    EXPECT_EQ(datetime::initials("  Kofi  "), "K");
    EXPECT_EQ(datetime::initials(""), "");
}

TEST(KeyValueStore, UnreadableValuesCountAsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kv.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A storage section whose value is an unterminated quote followed by control bytes.
        f.write("[storage]\ntillharbour.session=\"{not json\n\x01\x02garbage==[[\n");
    }
    KeyValueStore store(path);
    EXPECT_FALSE(store.getJson("tillharbour.session").has_value());
    store.setJson("tillharbour.session", QJsonObject{{"a", 1}});
    EXPECT_EQ(store.getJson("tillharbour.session")->value("a").toInt(), 1);
    store.set("tillharbour.sidebar", "narrow");
    // A second store on the same path reads the value back, so set reaches the file.
    EXPECT_EQ(KeyValueStore(path).get("tillharbour.sidebar").value_or(""), "narrow");
}

TEST(Toasts, CountUpAndLeaveAfterFourSeconds)
{
    Toasts toasts(nullptr);
    toasts.success("Saved");
    toasts.error("Could not save");
    ASSERT_EQ(toasts.toasts().size(), 2);
    // Ids count up from 0 in creation order, and dismiss takes that id.
    EXPECT_EQ(toasts.toasts()[0].id, 0);
    EXPECT_EQ(toasts.toasts()[1].id, 1);
    EXPECT_EQ(toasts.toasts()[1].type, "error");
    toasts.dismiss(0);
    EXPECT_EQ(toasts.toasts().size(), 1);
    // The remaining toast must stay its whole lifetime, not merely leave at some point.
    QElapsedTimer shown;
    shown.start();
    // The toast must still be there 500 ms short of its lifetime and then go within 2 s more. The
    // 50 ms slack in the elapsed check allows for timer jitter.
    EXPECT_FALSE(test::waitUntil([&] { return toasts.toasts().isEmpty(); }, Toasts::kLifetimeMs - 500));
    EXPECT_TRUE(test::waitUntil([&] { return toasts.toasts().isEmpty(); }, 2000));
    EXPECT_GE(shown.elapsed(), Toasts::kLifetimeMs - 50);
}
