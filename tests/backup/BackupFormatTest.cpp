// The backup file's names and the record reader, without files.

#include "BackupFormat.h"
#include "JsonStream.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>

namespace vq::backup {
namespace {

    struct SlugCase {
        const char* name;
        const char* slug;
    };

    class Slug : public ::testing::TestWithParam<SlugCase> { };

    TEST_P(Slug, FollowsTheRule)
    {
        // Rules shown by the cases: lower case, each run of other characters becomes one hyphen,
        // and none are kept at the ends. Nothing left gives "shop". Non-ASCII letters count as
        // "other", as in "Ɔkɔdeɛ Mart".
        EXPECT_EQ(slug(QString::fromUtf8(GetParam().name)).toStdString(), GetParam().slug);
    }

    INSTANTIATE_TEST_SUITE_P(Names, Slug,
        ::testing::Values(SlugCase { "Vaz's Shop & Co.", "vaz-s-shop-co" }, SlugCase { "Ama Provisions", "ama-provisions" },
            SlugCase { "  --Kofi  &&  Sons--  ", "kofi-sons" }, SlugCase { "Shop 24/7", "shop-24-7" },
            SlugCase { "", "shop" }, SlugCase { "&&&", "shop" }, SlugCase { "Ɔkɔdeɛ Mart", "k-de-mart" },
            SlugCase { "CAPS", "caps" }));

    TEST(BackupNames, FileNameCarriesTheSlugAndTheUtcDate)
    {
        // The date is taken from the UTC timestamp text. At 23:59:59Z it is still 2026-12-14.
        EXPECT_EQ(fileName("Vaz's Shop & Co.", "2026-12-14T23:59:59.123Z"),
            "vendorquill-backup-vaz-s-shop-co-2026-12-14.zip");
        EXPECT_EQ(fileName("", "2026-01-02T00:00:00.000Z"), "vendorquill-backup-shop-2026-01-02.zip");
    }

    TEST(BackupNames, PicturesAreNumberedWithTheExtensionOfTheirType)
    {
        const struct {
            int number;
            const char* type;
            const char* path;
        } cases[] = {
            { 1, "image/webp", "images/0001.webp" },
            { 2, "image/jpeg", "images/0002.jpg" },
            { 13, "image/png", "images/0013.png" },
            { 140, "image/gif", "images/0140.bin" },
            { 9999, "", "images/9999.webp" },
        };
        // Numbers are padded to four digits. webp, jpeg (as "jpg") and png keep an extension, an
        // unlisted type such as gif gets ".bin", and an empty type gets ".webp".
        for (const auto& c : cases)
            EXPECT_EQ(picturePath(c.number, QString::fromLatin1(c.type)), c.path) << c.type;
    }

    TEST(BackupNames, CountsAddAnSOnlyWhenNotOne)
    {
        // The Counts fields follow the text's order: products, sales, stock movements, shifts,
        // photos. Zero takes the plural, as in "0 stock movements".
        EXPECT_EQ(countsText(Counts { 3, 1, 0, 2, 1 }), "3 products, 1 sale, 0 stock movements, 2 shifts, 1 photo");
        EXPECT_EQ(countsText(Counts { 1, 12, 1, 1, 0 }), "1 product, 12 sales, 1 stock movement, 1 shift, 0 photos");
    }

    // --- the record reader ---------------------------------------------------------------

    // Records what the reader handed over, one line per event.
    class Transcript : public JsonMembers {
    public:
        QStringList lines;
        void value(const QString& member, const QJsonValue& value) override
        {
            lines << member + '=' + show(value);
        }
        void listBegins(const QString& member) override { lines << member + '['; }
        void element(const QString& member, const QJsonValue& element) override
        {
            lines << member + ':' + show(element);
        }
        void listEnds(const QString& member) override { lines << member + ']'; }

    private:
        static QString show(const QJsonValue& value)
        {
            // QJsonDocument holds only an object or an array. Each value is wrapped in a
            // one-element array to print it, which is why every expected value below is bracketed.
            return QString::fromUtf8(QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact));
        }
    };

    // Hands the text over a few bytes at a time, so every token is cut somewhere.
    ReadFn chunks(const QByteArray& text, qint64 size = 3)
    {
        // Each call copies at most `size` bytes. It returns 0 once the text is used up, which is
        // how the reader sees the end.
        return [text, at = qsizetype(0), size](char* buffer, qint64 max) mutable -> qint64 {
            const qint64 n = std::min<qint64>({ size, max, text.size() - at });
            std::memcpy(buffer, text.constData() + at, size_t(n));
            at += qsizetype(n);
            return n;
        };
    }

    TEST(RecordReader, HandsOverMembersAndEachElementInFileOrder)
    {
        const QByteArray text = "\xEF\xBB\xBF { \"format\" : \"x\\\"]}\" , \"version\":2,\"list\" : [ {\"a\":[1,{\"b\":\"]\"}]} ,"
                                "\"t\\u00e9\", -1.5e3, null ],\"empty\":[],\"obj\":{\"k\":true}}\n ";
        Transcript transcript;
        readJsonObject(chunks(text), transcript);
        // Only top-level lists are streamed element by element, between "name[" and "name]".
        // Nested arrays and top-level objects arrive as one whole value. -1.5e3 arrives as -1500.
        EXPECT_EQ(transcript.lines,
            QStringList({ "format=[\"x\\\"]}\"]", "version=[2]", "list[", "list:[{\"a\":[1,{\"b\":\"]\"}]}]",
                "list:[\"té\"]", "list:[-1500]", "list:[null]", "list]", "empty[", "empty]", "obj=[{\"k\":true}]" }));
    }

    TEST(RecordReader, RefusesWhatIsNotOneJsonObject)
    {
        // These cover an empty text, a top-level array, an unclosed object, a trailing comma,
        // mismatched brackets, a missing comma, a bad literal, a second object, an unquoted key,
        // invalid UTF-8 and wrong nesting.
        const char* texts[] = {
            "",
            "[]",
            "{\"a\":1",
            "{\"a\":1,}",
            "{\"a\":[1,2}",
            "{\"a\":[1 2]}",
            "{\"a\":tru}",
            "{\"a\":1} {}",
            "{a:1}",
            "{\"a\":\"\xff\xfe\"}",
            "{\"a\":[{\"b\":1}}",
        };
        for (const char* text : texts) {
            Transcript transcript;
            try {
                readJsonObject(chunks(QByteArray(text)), transcript);
                ADD_FAILURE() << "read as JSON: " << text;
            } catch (const JsonStreamError& error) {
                // Every malformed text must give the NotJson kind. Any other kind, or no error at
                // all, fails the test.
                EXPECT_EQ(error.kind(), JsonStreamError::Kind::NotJson) << text;
            }
        }
    }

    TEST(RecordReader, StopsAtTheLimitsWithoutHoldingTheText)
    {
        JsonLimits limits;
        limits.maxValueBytes = 1000;
        limits.maxTotalBytes = 100000;
        // One 5000-byte string passes maxValueBytes of 1000, while the text stays under the total
        // cap.
        const QByteArray longValue = "{\"list\":[\"" + QByteArray(5000, 'a') + "\"]}";
        // 200000 spaces pass maxTotalBytes of 100000 without any single value being large.
        const QByteArray longText = "{\"list\":[" + QByteArray(200000, ' ') + "]}";
        for (const QByteArray& text : { longValue, longText }) {
            Transcript transcript;
            try {
                readJsonObject(chunks(text, 4096), transcript, limits);
                ADD_FAILURE() << "read past a limit";
            } catch (const JsonStreamError& error) {
                // Both cases must end with TooLarge, not NotJson, even though each text is
                // well-formed JSON.
                EXPECT_EQ(error.kind(), JsonStreamError::Kind::TooLarge);
            }
        }
    }

} // namespace
} // namespace vq::backup
