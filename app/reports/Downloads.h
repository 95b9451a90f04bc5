#pragma once

// Files the program saves for people in their Downloads folder (report CSVs, backups).

#include <QDir>
#include <QString>

namespace vq {

// The name under which a download is saved in `folder`: `fileName` itself while it is
// free, else "name (2).ext", "name (3).ext" and so on, so an earlier download is never
// written over.
QString freeDownloadName(const QDir& folder, const QString& fileName);

} // namespace vq
