#pragma once

#include "PrintBlock.h"

#include <QQuickPaintedItem>
#include <QVariant>

namespace vq::receipts {

// `app-paper-preview`: a picture of exactly what the printer prints, at real size on a
// screen at normal zoom (96 pixels to the inch), on white paper. `blocks` holds the
// print blocks of the receipt (a PrintBlocks in a QVariant, as the receipt view model
// hands them over); `paperWidth` is 58, 80 or 112.
class PaperPreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant blocks READ blocks WRITE setBlocks NOTIFY blocksChanged)
    Q_PROPERTY(int paperWidth READ paperWidth WRITE setPaperWidth NOTIFY paperWidthChanged)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY paperWidthChanged)

public:
    static constexpr double kPixelsPerMm = 96.0 / 25.4;

    explicit PaperPreview(QQuickItem* parent = nullptr);

    QVariant blocks() const { return QVariant::fromValue(m_blocks); }
    void setBlocks(const QVariant& blocks);
    int paperWidth() const { return m_paperWidth; }
    void setPaperWidth(int mm);
    QString accessibleLabel() const; // "Receipt on 80mm paper"

    void paint(QPainter* painter) override;

signals:
    void blocksChanged();
    void paperWidthChanged();

private:
    void relayout();

    PrintBlocks m_blocks;
    int m_paperWidth = 80;
    double m_heightMm = 0;
};

} // namespace vq::receipts
