// Backup files as real files: ours opened by the ordinary ZIP tools, theirs read by
// ours, and the files a reader must refuse, each with its sentence.

#include "BackupWorld.h"

#include "MakeBackup.h"
#include "ReadBackup.h"
#include "UserError.h"

#include <QBuffer>
#include <QDateTime>
#include <QSaveFile>

namespace vq::backup {
namespace {

    using test::kOtherShop;
    using test::kShop;

    // One fixed instant, so file names, exportedAt and the member text are the same in every run.
    const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-14T09:30:00.250Z"), Qt::ISODateWithMs);

    class BackupFile : public ::testing::Test {
    protected:
        // Two businesses go in one database. The tests can then check that a backup of kShop
        // carries nothing from kOtherShop.
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            m_db = test::openDatabase(m_dir.filePath("tillharbour"));
            ASSERT_TRUE(m_db);
            test::fillShop(*m_db, kShop, "a");
            test::fillShop(*m_db, kOtherShop, "b");
        }

        QString path(const QString& name) const { return m_dir.filePath(name); }

        QString makeBackup()
        {
            // Each call saves into the same "downloads" folder. Calling it twice is how the
            // no-overwrite rule is tested.
            const SavedBackup saved = saveBackup(*m_db, kShop, "Vaz's Shop & Co.", m_dir.filePath("downloads"), kNow);
            return saved.path;
        }

        // The sentence a read of the file ends with; empty when it was read.
        QString readRefusal(const QString& file, const ReadLimits& limits = {})
        {
            try {
                readBackup(file, kShop, limits);
                return {};
            } catch (const UserError& refusal) {
                return refusal.sentence();
            }
        }

        QTemporaryDir m_dir;
        std::unique_ptr<LocalDatabase> m_db;
    };

    TEST_F(BackupFile, IsSavedUnderItsNameAndNeverOverAnEarlierOne)
    {
        const QString first = makeBackup();
        const QString second = makeBackup();
        // The name is "vendorquill-backup-", then the slug of the business name, then the UTC date
        // of kNow.
        EXPECT_EQ(QFileInfo(first).fileName(), "vendorquill-backup-vaz-s-shop-co-2026-12-14.zip");
        // The second save on the same day gets " (2)" before the extension, and the first file
        // keeps its name.
        EXPECT_EQ(QFileInfo(second).fileName(), "vendorquill-backup-vaz-s-shop-co-2026-12-14 (2).zip");
        // Nothing but the two backups: no scratch or half-written file stays behind.
        EXPECT_EQ(QDir(m_dir.filePath("downloads")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    TEST_F(BackupFile, OpensWithUnzipZipinfoAndPython)
    {
        const QString file = makeBackup();
        // unzip -t checks every member's stored CRC without extracting anything.
        const test::ToolRun tested = test::runTool("unzip", { "-t", file });
        EXPECT_EQ(tested.exitCode, 0) << tested.output.toStdString();
        EXPECT_TRUE(tested.output.contains("No errors detected")) << tested.output.toStdString();

        // zipinfo's long listing: the method is the column before the date ("stor", "defN"...).
        const test::ToolRun listed = test::runTool("zipinfo", { "-l", file });
        ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
        QStringList entries;
        for (const QString& line : listed.output.split('\n')) {
            // Columns are counted from the end because the name, time and date always come last.
            // The method is the fourth from the end, whatever the earlier columns hold.
            const QStringList columns = line.simplified().split(' ');
            if (columns.size() >= 10 && (columns.last().startsWith("images/") || columns.last() == "backup.json"))
                entries << columns.last() + ' ' + columns.at(columns.size() - 4);
        }
        EXPECT_EQ(entries.size(), 3) << listed.output.toStdString();
        EXPECT_EQ(entries.value(0), "images/0001.webp stor");
        EXPECT_EQ(entries.value(1), "images/0002.jpg stor");
        // Only the "def" prefix is checked, so any deflate level zipinfo reports (defN, defX,
        // defF...) passes.
        EXPECT_TRUE(entries.value(2).startsWith("backup.json def")) << entries.value(2).toStdString();

        // Python reads every member, in the order of the format, and the picture bytes.
        const test::ToolRun python = test::runPython(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    names = z.namelist()
    record = json.loads(z.read('backup.json').decode('utf-8'))
    print(' '.join(names))
    print(' '.join(record.keys()))
    print(record['format'], record['version'], record['businessId'], record['businessName'], record['exportedAt'])
    print(len(record['products']), len(record['saleItems']), len(record['customers']))
    for entry in record['images']:
        print(entry['key'], entry['path'], entry['contentType'], z.read(entry['path']).hex())
)", { file });
        ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
        const QStringList lines = python.output.trimmed().split('\n');
        // The script prints six lines: member names, record keys, header fields, three list
        // lengths, and one line for each of the two pictures.
        ASSERT_EQ(lines.size(), 6) << python.output.toStdString();
        EXPECT_EQ(lines[0], "images/0001.webp images/0002.jpg backup.json");
        // json.loads keeps the file's key order, so this pins the order in which the record's
        // members are written.
        EXPECT_EQ(lines[1],
            "format version businessId businessName exportedAt products stockMovements sales saleItems shifts outbox "
            "images activityLog customers customerPayments");
        EXPECT_EQ(lines[2], "tillharbour.local-backup 2 shop-a Vaz's Shop & Co. 2026-12-14T09:30:00.250Z");
        // These are the lengths of products, saleItems and customers, in the order the script
        // prints them.
        EXPECT_EQ(lines[3], "3 2 1");
        // The picture's bytes are compared as hex, so the stored member must be exactly the bytes
        // the fixture put in.
        EXPECT_EQ(lines[4], "business:shop-a images/0001.webp image/webp " + QByteArray("RIFF webp logo of a").toHex());
        EXPECT_EQ(lines[5], "product:a-product-1 images/0002.jpg image/jpeg " + QByteArray("\xff\xd8\xff\xe0 jpeg of a").toHex());
    }

    TEST_F(BackupFile, WritesNothingWhenTheTargetFails)
    {
        // A device that takes a few hundred bytes and then refuses: the save is not
        // committed and the failure reaches the caller.
        class FullDisk : public QBuffer {
        protected:
            qint64 writeData(const char* data, qint64 length) override
            {
                // The write is refused once the total would pass 300 bytes. This happens partway
                // through writing, long before a whole backup fits.
                if (size() + length > 300)
                    return -1;
                return QBuffer::writeData(data, length);
            }
        } device;
        ASSERT_TRUE(device.open(QIODevice::WriteOnly));
        // The failure must surface as BackupWriteError from writeBackup rather than as a short
        // file.
        EXPECT_THROW(writeBackup(*m_db, kShop, "Vaz", device, kNow), BackupWriteError);
    }

    TEST_F(BackupFile, ReadsArchivesMadeByZipAndByPython)
    {
        // Our own backup's record, repacked by other programs: zip deflates the pictures
        // too, Python stores backup.json; both are ordinary archives.
        const QString ours = makeBackup();
        const QString unpacked = path("unpacked");
        // The last argument of runTool is used as the working directory, so zip stores the members
        // as "backup.json" and "images/...".
        ASSERT_EQ(test::runTool("unzip", { "-q", ours, "-d", unpacked }).exitCode, 0);
        const QString byZip = path("by-zip.zip");
        // Here zip writes backup.json before the pictures, the reverse of our own order, so the
        // reader must not depend on member order.
        const test::ToolRun zipped = test::runTool("zip", { "-q", "-r", "-9", byZip, "backup.json", "images" }, unpacked);
        ASSERT_EQ(zipped.exitCode, 0) << zipped.output.toStdString();
        const QString byPython = path("by-python.zip");
        const test::ToolRun packed = test::runPython(R"(
import os, sys, zipfile
source, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, 'w') as z:
    z.write(os.path.join(source, 'backup.json'), 'backup.json', compress_type=zipfile.ZIP_STORED)
    for name in sorted(os.listdir(os.path.join(source, 'images'))):
        z.write(os.path.join(source, 'images', name), 'images/' + name, compress_type=zipfile.ZIP_DEFLATED)
)", { unpacked, byPython });
        ASSERT_EQ(packed.exitCode, 0) << packed.output.toStdString();

        for (const QString& file : { byZip, byPython }) {
            // Both repacked archives must give the same summary the original would, since the
            // record text itself is unchanged.
            const BackupSummary summary = readBackup(file, kShop);
            EXPECT_EQ(summary.version, 2);
            EXPECT_EQ(summary.businessName, "Vaz's Shop & Co.");
            EXPECT_EQ(summary.exportedAt, "2026-12-14T09:30:00.250Z");
            EXPECT_EQ(countsText(summary.counts), "3 products, 1 sale, 3 stock movements, 1 shift, 2 photos");

            // Restored on a second computer, the pictures come back byte for byte.
            auto other = test::openDatabase(path("other-" + QFileInfo(file).baseName()));
            // Restored into an empty database, kShop's contents must equal the source database's,
            // pictures included.
            restoreBackup(*other, file, kShop);
            EXPECT_EQ(test::shopContents(*other, kShop), test::shopContents(*m_db, kShop)) << file.toStdString();
        }
    }

    // `name` becomes the test's suffix through the naming lambda at the end of the instantiation.
    struct Refusal {
        const char* name;
        const char* json; // backup.json; "shop-a" is the signed-in business
        const char* sentence;
    };

    // These six lists are the ones the reader requires. Images, activityLog, customers and
    // customerPayments may be missing, but if present they must be lists.
    const char* kLists = R"("products":[],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[])";

    // Files written by hand: no database needed.
    class Checks : public ::testing::TestWithParam<Refusal> {
    protected:
        QString path(const QString& name) const { return m_dir.filePath(name); }
        QString readRefusal(const QString& file)
        {
            try {
                readBackup(file, kShop);
                return {};
            } catch (const UserError& refusal) {
                return refusal.sentence();
            }
        }
        QTemporaryDir m_dir;
    };

    // Each file is tried bare and inside an archive: both are read the same way.
    TEST_P(Checks, RefuseWithTheFirstFailedChecksSentence)
    {
        // "LISTS" is replaced by the six required lists, so a case only spells out what it
        // changes.
        const QByteArray json = QByteArray(GetParam().json).replace("LISTS", kLists);
        const QString bare = path("backup.json");
        test::writeFile(bare, json);
        EXPECT_EQ(readRefusal(bare).toStdString(), GetParam().sentence) << "bare";
        const QString zipped = path("zipped.zip");
        // With -j the member is stored as plain "backup.json", the name the reader looks for in an
        // archive.
        ASSERT_EQ(test::runTool("zip", { "-q", "-j", zipped, bare }).exitCode, 0);
        EXPECT_EQ(readRefusal(zipped).toStdString(), GetParam().sentence) << "archive";
    }

    // Cases with several faults show the order of checks: format, then version, then business,
    // then structure.
    INSTANTIATE_TEST_SUITE_P(Files, Checks,
        ::testing::Values(
            Refusal { "NotJson", "this is not json", "That file is not a Vendorquill backup" },
            Refusal { "TruncatedJson", R"({"format":"tillharbour.local-backup","version":2,"products":[{"id":)",
                "That file is not a Vendorquill backup" },
            Refusal { "OtherFormat", R"({"format":"something-else","version":2,"businessId":"shop-a",LISTS})",
                "That file is not a Vendorquill backup" },
            // The format is checked first, wherever it stands in the file.
            Refusal { "FormatLastStillFirst", R"({"version":9,"businessId":"shop-z",LISTS,"format":"nope"})",
                "That file is not a Vendorquill backup" },
            Refusal { "VersionThree", R"({"format":"tillharbour.local-backup","version":3,"businessId":"shop-a",LISTS})",
                "That backup was made by a different version of the app and cannot be restored here" },
            Refusal { "VersionAsText",
                R"({"format":"tillharbour.local-backup","version":"2","businessId":"shop-a",LISTS})",
                "That backup was made by a different version of the app and cannot be restored here" },
            Refusal { "OtherBusinessNamed",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-b","businessName":"Kofi & Sons",LISTS})",
                "That backup belongs to a different business (Kofi & Sons)" },
            Refusal { "OtherBusinessUnnamed", R"({"format":"tillharbour.local-backup","version":1,"businessId":"shop-b",LISTS})",
                "That backup belongs to a different business" },
            Refusal { "ListMissing",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a","products":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[]})",
                "That backup file is incomplete or damaged" },
            Refusal { "ListNotAList", R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",LISTS,"shifts":{}})",
                "That backup file is incomplete or damaged" },
            Refusal { "ImagesNotAList", R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",LISTS,"images":"x"})",
                "That backup file is incomplete or damaged" },
            Refusal { "ImageWithoutPath",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",LISTS,"images":[{"key":"product:p","contentType":"image/png"}]})",
                "That backup file is incomplete or damaged" },
            Refusal { "ActivityNotAList",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",LISTS,"activityLog":7})",
                "That backup file is incomplete or damaged" },
            Refusal { "CustomersNotAList",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",LISTS,"customers":null})",
                "That backup file is incomplete or damaged" },
            // A record of another business, a malformed key, an item of no sale in the
            // file, a picture key naming another business: a crafted or broken file.
            Refusal { "RecordOfAnotherBusiness",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a","products":[{"id":"p1","businessId":"shop-b"}],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[]})",
                "That backup file is incomplete or damaged" },
            Refusal { "RecordWithoutBusiness",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a","products":[],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[{"id":"s1"}],"outbox":[]})",
                "That backup file is incomplete or damaged" },
            Refusal { "NumberKey",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a","products":[{"id":12,"businessId":"shop-a"}],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[]})",
                "That backup file is incomplete or damaged" },
            Refusal { "EmptyKey",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a","products":[],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[{"id":"","businessId":"shop-a"}]})",
                "That backup file is incomplete or damaged" },
            Refusal { "RecordNotAnObject",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a","products":["p1"],"stockMovements":[],"sales":[],"saleItems":[],"shifts":[],"outbox":[]})",
                "That backup file is incomplete or damaged" },
            Refusal { "ItemOfNoSaleInTheFile",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a","products":[],"stockMovements":[],"sales":[],"saleItems":[{"id":"i1","saleId":"b-sale-1"}],"shifts":[],"outbox":[]})",
                "That backup file is incomplete or damaged" },
            Refusal { "LogoOfAnotherBusiness",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",LISTS,"images":[{"key":"business:shop-b","path":"images/0001.webp","contentType":"image/webp"}]})",
                "That backup file is incomplete or damaged" },
            Refusal { "MemberTwice",
                R"({"format":"tillharbour.local-backup","version":2,"businessId":"shop-a",LISTS,"products":[]})",
                "That backup file is incomplete or damaged" }),
        [](const auto& info) { return std::string(info.param.name); });

    TEST_F(BackupFile, ArchiveWithoutBackupJsonIsNotABackup)
    {
        const QString notes = path("notes.txt");
        test::writeFile(notes, "hello");
        const QString zipped = path("notes.zip");
        ASSERT_EQ(test::runTool("zip", { "-q", "-j", zipped, notes }).exitCode, 0);
        // An archive with no backup.json is judged "not a backup", not "damaged".
        EXPECT_EQ(readRefusal(zipped), "That file is not a Vendorquill backup");
    }

    TEST_F(BackupFile, TruncatedOrCorruptedArchiveIsDamaged)
    {
        const QByteArray whole = test::readAll(makeBackup());
        // Over 400 bytes keeps the three cut lengths distinct. It also keeps the 40 flipped bytes
        // inside the file.
        ASSERT_GT(whole.size(), 400);
        const QString cut = path("cut.zip");
        // Even dropping the last byte damages the end-of-central-directory record, which sits at
        // the end of a ZIP file.
        for (const qsizetype keep : { whole.size() - 1, whole.size() / 2, qsizetype(10) }) {
            test::writeFile(cut, whole.left(keep));
            EXPECT_EQ(readRefusal(cut), "That backup file is incomplete or damaged") << keep;
        }
        // Flipped bytes inside the deflated backup.json: the archive opens, its text does not.
        QByteArray flipped = whole;
        // The flips start 60 bytes past the first place the name appears. That lands past
        // backup.json's local header, in its compressed data.
        const qsizetype at = flipped.indexOf("backup.json") + 60;
        for (qsizetype i = at; i < at + 40; ++i)
            flipped[i] = char(flipped[i] ^ 0x5a);
        const QString broken = path("broken.zip");
        test::writeFile(broken, flipped);
        const QString sentence = readRefusal(broken);
        // Either sentence is accepted. The damage may show as a failed inflate or checksum, or as
        // text that is not JSON.
        EXPECT_TRUE(sentence == "That backup file is incomplete or damaged" || sentence == "That file is not a Vendorquill backup")
            << sentence.toStdString();
    }

    // The process's peak resident memory in kB, after resetting it.
    qint64 peakKilobytes(bool reset)
    {
        if (reset) {
            // On Linux, writing "5" to clear_refs resets the peak resident size that VmHWM
            // reports.
            QFile clear("/proc/self/clear_refs");
            if (clear.open(QIODevice::WriteOnly))
                clear.write("5");
        }
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        // A line reads like "VmHWM:   12345 kB". The first number after the label is taken, in kB.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        // -1 means the value could not be read, for example where /proc does not exist. The caller
        // then skips the memory check.
        return -1;
    }

    TEST_F(BackupFile, InflateBombIsRefusedInBoundedMemory)
    {
        // Two bombs of a few dozen kilobytes each: one record that inflates to 64 MB, past
        // the cap on one record, and a text of whitespace past the (lowered) cap on the
        // whole text.
        const QString bombs = path("bombs");
        QDir().mkpath(bombs);
        // record.zip holds one product name of 64 × 1 MiB of 'a'. space.zip holds 40 MiB of spaces
        // inside the products list.
        const test::ToolRun made = test::runPython(R"(
import sys, zipfile, zlib
folder = sys.argv[1]
head = b'{"format":"tillharbour.local-backup","version":2,"businessId":"shop-a","products":[{"id":"p","businessId":"shop-a","name":"'
def write(name, parts):
    with zipfile.ZipFile(folder + '/' + name, 'w', compression=zipfile.ZIP_DEFLATED) as z:
        with z.open('backup.json', 'w', force_zip64=True) as entry:
            for part in parts:
                entry.write(part)
chunk = b'a' * (1 << 20)
write('record.zip', [head] + [chunk] * 64 + [b'"}]}'])
space = b' ' * (1 << 20)
write('space.zip', [b'{"products":['] + [space] * 40 + [b']}'])
)", { bombs });
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        // Under 1 MiB on disk, so the reader meets a large inflated text from a small file.
        EXPECT_LT(QFileInfo(bombs + "/record.zip").size(), 1 << 20);

        ReadLimits limits;
        // 20 MiB is below space.zip's 40 MiB of whitespace, which holds no large single value.
        // Only the cap on the whole text can stop it.
        limits.json.maxTotalBytes = 20 << 20;
        // The peak is reset first, so `after` reflects only the two reads that follow.
        const qint64 before = peakKilobytes(true);
        EXPECT_EQ(readRefusal(bombs + "/record.zip"), "That backup file is incomplete or damaged");
        EXPECT_EQ(readRefusal(bombs + "/space.zip", limits), "That backup file is incomplete or damaged");
        const qint64 after = peakKilobytes(false);
        // The memory check runs only where both readings worked. Peak growth must stay under 100
        // MiB.
        if (before > 0 && after > 0) {
            EXPECT_LT(after - before, 100 * 1024) << "peak grew by " << after - before << " kB";
        }
    }

} // namespace
} // namespace vq::backup
