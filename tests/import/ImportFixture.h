#pragma once

// Helpers of the import tests: tables typed in the test, and Python run on a script to
// make or open files the way other programs do.

#include "SheetTable.h"
#include "TempDir.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace vq::test {

// A table from rows of cells, each row numbered by its place (blank rows keep theirs).
inline import::SheetTable table(const QList<QStringList>& rows)
{
    import::SheetTable out;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        import::SheetRow row;
        row.number = int(r + 1);
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                row.cells.append({ int(c + 1), rows[r][c] });
        out.add(std::move(row));
    }
    return out;
}

// Runs python3 on a script with arguments; returns what it printed, or fails the test.
inline QByteArray python(const QString& script, const QStringList& arguments = {})
{
    // Debian's own Python, where python3-openpyxl is installed, before any other on the path.
    const QString debian = QStringLiteral("/usr/bin/python3");
    QProcess process;
    process.start(QFileInfo::exists(debian) ? debian : QStringLiteral("python3"),
        QStringList { QStringLiteral("-c"), script } + arguments);
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << "python3 did not finish";
        return {};
    }
    const QByteArray out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        ADD_FAILURE() << "python3 failed: " << process.readAllStandardError().toStdString();
    return out;
}

} // namespace vq::test
