#pragma once

// Making a backup: every record of the business that lives on the device, in one ZIP
// archive. The records are streamed to a temporary file and the pictures read one at a
// time while the archive is written, so a large shop is backed up in bounded memory.

#include "BackupFormat.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

class QIODevice;

namespace vq {
class LocalDatabase;
}

namespace vq::backup {

// Writing the archive failed (a full disk, a picture that could not be read). For the
// log; the person reads "Could not prepare a backup".
class BackupWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MadeBackup {
    QString exportedAt; // ISO time, UTC, milliseconds
    Counts counts;
};

// Writes the backup of the business to `out`, which must be open for writing and able
// to seek (a QSaveFile: the caller commits it). Reads the database as one snapshot, so
// no other transaction may be open on it. Throws BackupWriteError or DatabaseError.
MadeBackup writeBackup(LocalDatabase& database, const QString& businessId, const QString& businessName,
    QIODevice& out, const QDateTime& now = QDateTime::currentDateTimeUtc());

struct SavedBackup {
    QString fileName; // as saved, " (2)" and so on included
    QString path;
    MadeBackup made;
};

// Makes the backup and saves it in `folder` under its file name, never over an earlier
// file. The file appears only once it is whole; on any failure nothing is left behind.
SavedBackup saveBackup(LocalDatabase& database, const QString& businessId, const QString& businessName,
    const QString& folder, const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace vq::backup
