#pragma once

// EAN-13, the code on every shelf label: the check digit, the 95-module symbol and
// what a label prints. Pure functions, so the till, the label panel and the tests all
// draw the very same bars.

#include "PrintBlock.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vq::labels {

inline constexpr int kModules = 95;
// 11 modules of quiet zone on the left, 7 on the right: 113 in all.
inline constexpr int kQuietLeft = 11;
inline constexpr int kLabelModules = 113;
inline constexpr int kDotsPerModule = 3;
inline constexpr int kBarRows = 80;
inline constexpr int kGuardRows = 90;
inline constexpr int kMaxCopies = 100;

// The check digit of 12 digits (weights 1, 3, 1, 3, ... from the left).
int checkDigit(QStringView twelveDigits);
// Exactly 13 digits ending in the check digit of the first 12.
bool isValidEan13(QStringView code);

// The symbol's modules, true for dark. Throws UserError "{code} is not an EAN-13
// barcode" for anything else.
std::array<bool, kModules> modules(const QString& code);
// Start, centre and end guards: their bars are drawn longer.
bool isGuardModule(int index);

// One run of adjacent dark modules of the same kind.
struct Bar {
    int firstModule = 0;
    int width = 0;
    bool guard = false;
    friend bool operator==(const Bar&, const Bar&) = default;
};
QList<Bar> bars(const QString& code);

// "6 001234 567890": the digits as the label prints them under the bars.
QString groupedDigits(const QString& code);

// The printed bars for a line of `dots` dots: 90 rows, the 113-module label centred.
receipts::LogoRaster labelRaster(const QString& code, int dots);
// The column of the first bar on a line of `dots` dots.
int firstBarColumn(int dots);

// What one label shows besides its bars.
struct Label {
    QString code;
    std::optional<QString> name;
    std::optional<QString> price; // a decimal string with 2 decimals
};

// How copies are separated: the cutter of a cable printer, or a line to tear along on
// a Bluetooth printer that has none.
enum class Ending { Cut, Tear };

// The print blocks of `copies` labels for a paper of `paperWidthMm` (58, 80 or 112).
receipts::PrintBlocks labelBlocks(const Label& label, int paperWidthMm, Ending ending, int copies);

// "Copies" as typed: floored and kept between 1 and 100; anything else is 1.
int copiesFrom(const QString& typed);

} // namespace vq::labels
