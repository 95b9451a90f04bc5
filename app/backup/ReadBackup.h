#pragma once

// Reading a backup file and restoring it. Both go through the file the same way, record
// by record: reading checks it and counts what it holds for the confirmation; restoring
// checks it again while it writes, in one transaction, so a file that changed or fails
// halfway leaves the device as it was.
//
// Beyond the format's own checks, every record must belong to the signed-in business
// and carry a well-formed key, every sale item must belong to a sale of the file, and no
// record may take the key of a record of another business on this device: a crafted
// file would otherwise overwrite another shop's records on a shared computer. Such a
// file is refused as incomplete or damaged.

#include "BackupFormat.h"
#include "JsonStream.h"

#include <QString>

#include <functional>

namespace vq {
class LocalDatabase;
}

namespace vq::backup {

struct ReadLimits {
    JsonLimits json;
    // One picture's bytes.
    qint64 maxPictureBytes = qint64(64) << 20;
};

// What a readable backup holds.
struct BackupSummary {
    int version = 0;
    QString businessId;
    QString businessName;
    QString exportedAt;
    Counts counts;
    bool hasImages = false;
    bool hasActivityLog = false;
    bool hasCustomers = false;
    bool hasCustomerPayments = false;
};

// Reads and checks the backup file at `path` (a ZIP archive, or bare JSON) for the
// signed-in business. A file that fails a check throws UserError with its sentence; a
// file that cannot be read at all throws std::runtime_error (the screen says "Could not
// read that backup file").
BackupSummary readBackup(const QString& path, const QString& businessId, const ReadLimits& limits = {});

struct RestoreOptions {
    ReadLimits limits;
    // Called after each record written, with how many so far. An exception thrown from
    // it ends the restore like any other failure.
    std::function<void(qint64 written)> progress;
};

// Replaces the business's records on the device with the file's, all or nothing. The
// file is read and checked again as it is written; throws like readBackup, or
// DatabaseError, and then nothing has changed.
BackupSummary restoreBackup(
    LocalDatabase& database, const QString& path, const QString& businessId, const RestoreOptions& options = {});

} // namespace vq::backup
