/*
 * Holds the import's refusal sentences as inline functions, so every step that refuses a file
 * shows the same words; ProductImportPage also shows unreadable() for any failure while reading or
 * checking that is not a UserError.
 */
#pragma once

// The import's sentences that more than one step gives.

#include <QString>

namespace vq::import::messages {

inline QString unreadable()
{
    return QStringLiteral("That file could not be read. Save it again and try again.");
}
inline QString notAZip()
{
    return QStringLiteral("That file could not be opened. Save it again from Excel as .xlsx and try again.");
}
inline QString notAWorkbook()
{
    return QStringLiteral("That file is not an Excel workbook. Save it from Excel as .xlsx and try again.");
}
inline QString noSheet()
{
    return QStringLiteral("That workbook has no sheet to read.");
}

} // namespace vq::import::messages
