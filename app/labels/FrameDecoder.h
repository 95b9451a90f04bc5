#pragma once

// From a camera picture to the text of the barcode in it, and the rule that keeps a
// product held in front of the camera from going into the cart ten times a second.

#include <QImage>
#include <QString>

#include <optional>

namespace vq::labels {

struct Scanned {
    QString text; // as decoded, unchanged
    QString format; // "EAN-13", "EAN-8", "UPC-A", "UPC-E", "Code 128" or "Code 39"
    friend bool operator==(const Scanned&, const Scanned&) = default;
};

// Looks for exactly the six shop formats (EAN-13, EAN-8, UPC-A, UPC-E, Code 128,
// Code 39) in one frame, in any pixel format the camera hands over. Nothing when the
// frame holds none.
std::optional<Scanned> decodeFrame(const QImage& frame);

// Continuous scanning: the same code seen again less than 1500 ms after its last
// sighting is the same item still in front of the camera. Each sighting restarts the
// window, so only a pause lets the code count again.
class RepeatFilter {
public:
    static constexpr qint64 kWindowMs = 1500;

    // True when `code` seen at `nowMs` is a new item.
    bool accept(const QString& code, qint64 nowMs);
    void reset();

private:
    QString m_last;
    qint64 m_lastSeenMs = 0;
    bool m_seen = false;
};

} // namespace vq::labels
