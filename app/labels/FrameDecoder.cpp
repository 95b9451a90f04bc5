/*
 * Decodes one camera frame into barcode text and a format name through ZXing, and suppresses
 * repeat sightings during continuous scanning. decodeFrame keeps no state. RepeatFilter remembers
 * the last code and when it was seen, so accept must be called for every sighting, in time order,
 * for its window to slide.
 */
#include "FrameDecoder.h"

// Defined before the ZXing include so that the library's text accessor yields UTF-8 std::string,
// which QString::fromStdString reads as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace vq::labels {

namespace {

    QString formatName(ZXing::BarcodeFormat format)
    {
        using F = ZXing::BarcodeFormat;
        switch (format) {
        case F::EAN13:
            return QStringLiteral("EAN-13");
        case F::EAN8:
            return QStringLiteral("EAN-8");
        case F::UPCA:
            return QStringLiteral("UPC-A");
        case F::UPCE:
            return QStringLiteral("UPC-E");
        case F::Code128:
            return QStringLiteral("Code 128");
        case F::Code39:
            return QStringLiteral("Code 39");
        // Only the six formats above are requested in the hints; any other format would carry an
        // empty name.
        default:
            return QString();
        }
    }

} // namespace

std::optional<Scanned> decodeFrame(const QImage& frame)
{
    if (frame.isNull())
        return std::nullopt;
    // Luminance is all a barcode needs; one conversion serves every camera format.
    const QImage grey = frame.format() == QImage::Format_Grayscale8 ? frame
                                                                    : frame.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows grey's pixels without copying, so grey has to outlive the ReadBarcode call
    // below.
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCA
        | ZXing::BarcodeFormat::UPCE | ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39);
    // Both options spend more time per frame to find codes that are hard to read or are not
    // horizontal.
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    return Scanned { QString::fromStdString(result.text()), formatName(result.format()) };
}

bool RepeatFilter::accept(const QString& code, qint64 nowMs)
{
    // The first call is always accepted because m_seen is false. Example: "123" at 0 ms is
    // accepted; at 1000 ms it is rejected and the window restarts; at 2400 ms it is still rejected
    // (1400 < 1500); at 4000 ms it is accepted again.
    const bool repeat = m_seen && code == m_last && nowMs - m_lastSeenMs < kWindowMs;
    m_last = code;
    m_lastSeenMs = nowMs;
    m_seen = true;
    return !repeat;
}

void RepeatFilter::reset()
{
    // After reset, the next accept returns true whatever code and time it is given.
    m_seen = false;
    m_last.clear();
}

} // namespace vq::labels
