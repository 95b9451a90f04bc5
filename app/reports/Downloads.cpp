/*
 * Counts n up from 2 until folder has no file by that name, rebuilding each try from the original
 * base name and suffix.
 */
#include "Downloads.h"

#include <QFileInfo>

namespace vq {

QString freeDownloadName(const QDir& folder, const QString& fileName)
{
    QString name = fileName;
    const QFileInfo info(fileName);
    for (int n = 2; folder.exists(name); ++n)
        name = QStringLiteral("%1 (%2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
    return name;
}

} // namespace vq
