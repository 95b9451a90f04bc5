#pragma once

// `app-barcode-label`: the label drawn on screen, with the same painting the print
// dialog uses, so the screen shows what the sheet prints.

#include <QQmlEngine>
#include <QQuickPaintedItem>

namespace vq::labels {

class BarcodeLabel : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString price READ price WRITE setPrice NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)

public:
    explicit BarcodeLabel(QQuickItem* parent = nullptr);

    QString code() const { return m_code; }
    void setCode(const QString& code);
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString price() const { return m_price; }
    void setPrice(const QString& price);
    QString accessibleName() const { return QStringLiteral("Barcode %1").arg(m_code); }

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    void relayout();
    QString m_code, m_name, m_price;
};

} // namespace vq::labels
