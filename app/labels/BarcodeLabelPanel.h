#pragma once

// `app-barcode-label-panel`: the label of the barcode in the product form, with its
// switches and copies, printed on the cable receipt printer, the Bluetooth printer or
// through the print dialog on a roll or a sheet.

#include "Ean13.h"
#include "LabelSheet.h"
#include "PrintResult.h"

#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace vq::labels {

// How the panel reaches the printers; the program's come from the receipt services,
// tests hand their own.
struct LabelPrinters {
    bool cableTarget = true;
    bool bluetoothTarget = false;
    // The print method is `computer`, or this device has no cable transport.
    bool cableThroughDialog = true;
    int cablePaperWidth = 80;
    int bluetoothPaperWidth = 58;
    std::function<void(const QByteArray&, receipts::PrintCallback)> cable;
    std::function<void(const QByteArray&, receipts::PrintCallback)> bluetooth;
    std::function<bool(const Label&, int copies, PaperForm)> dialog;
    std::function<void(const QString&)> error; // an error toast
};

class BarcodeLabelPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString price READ price WRITE setPrice NOTIFY changed)
    Q_PROPERTY(QString savedCode READ savedCode WRITE setSavedCode NOTIFY changed)
    Q_PROPERTY(bool showName READ showName WRITE setShowName NOTIFY changed)
    Q_PROPERTY(bool showPrice READ showPrice WRITE setShowPrice NOTIFY changed)
    Q_PROPERTY(QString copies READ copiesText WRITE setCopiesText NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString labelName READ labelName NOTIFY changed)
    Q_PROPERTY(QString labelPrice READ labelPrice NOTIFY changed)
    Q_PROPERTY(bool offersCable READ offersCable NOTIFY changed)
    Q_PROPERTY(bool offersBluetooth READ offersBluetooth NOTIFY changed)
    Q_PROPERTY(bool offersPaper READ offersPaper NOTIFY changed)
    Q_PROPERTY(QString paper READ paper WRITE setPaper NOTIFY changed)
    Q_PROPERTY(QString printText READ printText NOTIFY changed)
    Q_PROPERTY(bool printing READ printing NOTIFY changed)
    Q_PROPERTY(QString unsavedNote READ unsavedNote NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)

public:
    explicit BarcodeLabelPanel(QObject* parent = nullptr);
    BarcodeLabelPanel(LabelPrinters printers, QObject* parent = nullptr);
    ~BarcodeLabelPanel() override;

    QString code() const { return m_code; }
    void setCode(const QString& code);
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString price() const { return m_price; }
    void setPrice(const QString& price);
    QString savedCode() const { return m_savedCode; }
    void setSavedCode(const QString& code);
    bool showName() const { return m_showName; }
    void setShowName(bool on);
    bool showPrice() const { return m_showPrice; }
    void setShowPrice(bool on);
    QString copiesText() const { return m_copiesText; }
    void setCopiesText(const QString& text);
    int copies() const { return copiesFrom(m_copiesText); }

    // Only a valid EAN-13 gets a panel.
    bool shown() const;
    // What the printed label carries.
    Label label() const;
    QString labelName() const { return label().name.value_or(QString()); }
    QString labelPrice() const { return label().price.value_or(QString()); }

    bool offersCable() const;
    bool offersBluetooth() const;
    bool offersPaper() const;
    QString paper() const { return m_paper == PaperForm::Sheet ? QStringLiteral("sheet") : QStringLiteral("roll"); }
    void setPaper(const QString& paper);
    QString printText() const;
    bool printing() const { return m_printing; }
    QString unsavedNote() const;
    QString note() const { return m_note; }

    Q_INVOKABLE void printCable();
    Q_INVOKABLE void printBluetooth();

signals:
    void changed();

private:
    void printThroughDialog();
    void finish();

    LabelPrinters m_printers;
    QString m_code, m_name, m_price, m_savedCode;
    bool m_showName = true;
    bool m_showPrice = true;
    QString m_copiesText = QStringLiteral("1");
    PaperForm m_paper = PaperForm::Roll;
    bool m_printing = false;
    QString m_note;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vq::labels
