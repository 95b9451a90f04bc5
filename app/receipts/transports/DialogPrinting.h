#pragma once

#include <QString>

class QPainter;
class QPrinter;
class QWidget;

namespace vq::receipts {

struct ReceiptDocument;

// The two page forms of dialog printing: a receipt roll at most 80 mm wide, and
// label sheets with a 15 mm margin.
enum class PageForm { Roll, Sheet };

// Paints the receipt card as it prints on paper: black text, dashed rules, the logo
// in greyscale, 4 mm at each side, 2 mm above and 6 mm below. Returns the height
// used, in millimetres.
double paintReceiptCard(QPainter& painter, const ReceiptDocument& document, double widthMm);

// Prints the card on `printer` as it is set up (no dialog): a roll 80 mm wide and
// exactly as long as the receipt. False when the printer could not start.
bool printReceiptCard(QPrinter& printer, const ReceiptDocument& document);

// The `computer` print method: the system print dialog, then the card. Needs the
// program to run a widgets application (QApplication); without one the card goes
// to the default printer. False when the dialog was cancelled or printing failed.
bool printReceiptWithDialog(const ReceiptDocument& document, QWidget* parent = nullptr);

} // namespace vq::receipts
