#pragma once

// The sale number people see and type, shared by the device's sales history and the
// service's list of sales so that both find a sale the same way. QtCore only.

#include <QString>

namespace vq::history {

// "INV-" and the last six characters of the sale id without hyphens, in capitals.
QString invoiceNumber(const QString& saleId);

// The number part of a search text: lower-cased, a leading "inv" with the spaces or
// hyphens after it dropped, then everything but letters and digits; kept only when
// what remains is hexadecimal digits ("INV-1B2D3E" and "inv 1b2d3e" give "1b2d3e",
// "Milo" gives nothing).
QString numberPart(const QString& text);

} // namespace vq::history
