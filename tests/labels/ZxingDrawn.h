#pragma once

// Barcodes as ZXing's own writer draws them, put into a camera-sized frame: the frames
// the scanner's frame path is fed in the tests and the benchmark.

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QImage>
#include <QPainter>
#include <QString>

namespace vq::test {

inline ZXing::BarcodeFormat zxingFormat(const QString& name)
{
    using F = ZXing::BarcodeFormat;
    if (name == u"EAN-13")
        return F::EAN13;
    if (name == u"EAN-8")
        return F::EAN8;
    if (name == u"UPC-A")
        return F::UPCA;
    if (name == u"UPC-E")
        return F::UPCE;
    if (name == u"Code 128")
        return F::Code128;
    if (name == u"Code 39")
        return F::Code39;
    return F::QRCode;
}

// The symbol alone, black on white, `width` pixels wide and `height` high.
inline QImage zxingBarcode(const QString& format, const QString& text, int width, int height)
{
    ZXing::MultiFormatWriter writer(zxingFormat(format));
    writer.setMargin(10);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), width, height);
    QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < matrix.width(); ++x)
            line[x] = matrix.get(x, y) ? 0 : 255;
    }
    return image;
}

// A 1280 x 720 camera frame (RGB32, as cameras hand them over) with a grey, unevenly lit
// background and the code somewhere off centre, slightly smaller than the frame.
inline QImage cameraFrame(const QImage& code, int shift = 0)
{
    QImage frame(1280, 720, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const int shade = 120 + (x * 60) / frame.width() + ((x * 7 + y * 13) % 9);
            line[x] = qRgb(shade, shade - 10, shade - 20);
        }
    }
    QPainter painter(&frame);
    const QImage placed = code.scaled(QSize(700, 300), Qt::KeepAspectRatio, Qt::FastTransformation);
    painter.drawImage(QPoint(200 + shift % 300, 150 + shift % 200), placed);
    return frame;
}

} // namespace vq::test
