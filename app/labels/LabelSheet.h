#pragma once

// Labels through the system print dialog: one on-screen label per copy, each 50 mm wide
// in a dashed border with 2 mm padding, wrapped and centred with 2 mm gaps, on a receipt
// roll or an A4 sheet of stickers.

#include "Ean13.h"

#include <QRectF>
#include <QString>

class QPainter;
class QPrinter;

namespace vq::labels {

enum class PaperForm { Roll, Sheet };

inline constexpr double kLabelWidthMm = 50.0;
inline constexpr double kLabelPaddingMm = 2.0;
inline constexpr double kLabelGapMm = 2.0;

// Draws the on-screen label (name, price, the 113 x 64 drawing) into `box` in the
// painter's units; `name` and `price` are shown when given.
void paintLabel(QPainter& painter, const QRectF& box, const Label& label);

// Paints `copies` labels across a page `pageWidthMm` wide, starting at the top; answers
// the height used in millimetres. `pxPerMm` is the device's resolution.
double paintLabelSheet(QPainter& painter, double pxPerMm, double pageWidthMm, const Label& label, int copies);

// The dialog path: the system print dialog (when the program runs a widgets
// application), then the labels. False when cancelled or the printer could not start.
bool printLabelsWithDialog(const Label& label, int copies, PaperForm form);

} // namespace vq::labels
