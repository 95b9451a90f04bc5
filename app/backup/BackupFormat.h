#pragma once

// The backup file of a local shop: its members, names and sentences. A backup is a ZIP
// archive holding `backup.json` (deflated) and the shop's pictures (stored), or, from
// older versions, the bare JSON text. No GUI: the tests, the benchmark and the screen
// share it.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vq {
enum class Table;
}

namespace vq::backup {

inline constexpr auto kFormat = "tillharbour.local-backup";
inline constexpr int kVersion = 2;
inline constexpr auto kJsonEntry = "backup.json";

// The sentences a person reads, word for word.
namespace message {
    inline constexpr auto kNotABackup = "That file is not a Vendorquill backup";
    inline constexpr auto kOtherVersion
        = "That backup was made by a different version of the app and cannot be restored here";
    inline constexpr auto kOtherBusiness = "That backup belongs to a different business";
    inline constexpr auto kDamaged = "That backup file is incomplete or damaged";
    inline constexpr auto kCouldNotPrepare = "Could not prepare a backup";
    inline constexpr auto kCouldNotRead = "Could not read that backup file";
    inline constexpr auto kCouldNotRestore = "Could not restore that backup";
} // namespace message

// A list of records in the backup and the table it comes from.
struct RecordList {
    const char* member;
    Table table;
    // Every backup has it; an optional one is restored only when the file holds it.
    bool required;
};

// The record lists in the order they are written. Customers and their payments come
// last and are optional, so a reader of version 2 that does not know them skips them and
// an older file without them leaves the device's credit book alone.
const QList<RecordList>& recordLists();
const RecordList* recordList(QStringView member);

// "vaz-s-shop-co" for "Vaz's Shop & Co.": lower case, every run of other characters than
// a-z and 0-9 made one "-", no "-" at either end; "shop" when nothing is left.
QString slug(const QString& businessName);
// "vendorquill-backup-<slug>-<first ten characters of exportedAt>.zip"
QString fileName(const QString& businessName, const QString& exportedAt);
// The archive extension of a picture's content type ("image/webp" when it has none).
QString extensionFor(const QString& contentType);
// "images/0001.webp": pictures are numbered from 1 in key order.
QString picturePath(int number, const QString& contentType);

// What a backup holds, for the confirmation.
struct Counts {
    qint64 products = 0;
    qint64 sales = 0;
    qint64 stockMovements = 0;
    qint64 shifts = 0;
    qint64 photos = 0; // the `images` entries
};
// "3 products, 1 sale, 0 stock movements, 2 shifts, 1 photo"
QString countsText(const Counts& counts);

} // namespace vq::backup
