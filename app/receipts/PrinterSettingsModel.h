#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace vq::receipts {

class ReceiptsContext;

// The screen model of "Receipt printer" (`app-printer-settings`): this device's print
// settings, the printers the system knows, Bluetooth pairing, and which paper the
// test receipt shows. Every change is stored at once.
class PrinterSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool cableOn READ cableOn NOTIFY changed)
    Q_PROPERTY(bool cableSwitchEnabled READ cableSwitchEnabled NOTIFY changed)
    Q_PROPERTY(QString method READ method NOTIFY changed)
    Q_PROPERTY(int paperWidth READ paperWidth NOTIFY changed)
    Q_PROPERTY(int bluetoothPaperWidth READ bluetoothPaperWidth NOTIFY changed)
    Q_PROPERTY(bool insideHost READ insideHost CONSTANT)
    Q_PROPERTY(QStringList printerChoices READ printerChoices NOTIFY printersChanged)
    Q_PROPERTY(int printerIndex READ printerIndex NOTIFY printersChanged)
    Q_PROPERTY(bool listingPrinters READ listingPrinters NOTIFY printersChanged)
    Q_PROPERTY(bool bluetoothReachable READ bluetoothReachable CONSTANT)
    Q_PROPERTY(bool bluetoothOn READ bluetoothOn NOTIFY changed)
    Q_PROPERTY(QString pairedName READ pairedName NOTIFY changed)
    Q_PROPERTY(QString pairLabel READ pairLabel NOTIFY changed)
    Q_PROPERTY(bool pairing READ pairing NOTIFY changed)
    Q_PROPERTY(bool canForget READ canForget NOTIFY changed)
    Q_PROPERTY(bool offersOlderKind READ offersOlderKind CONSTANT)
    Q_PROPERTY(QString testExplanation READ testExplanation NOTIFY changed)

public:
    static constexpr auto kNone = "None";

    explicit PrinterSettingsModel(QObject* parent = nullptr); // the program's ReceiptsContext
    explicit PrinterSettingsModel(ReceiptsContext* context, QObject* parent = nullptr);

    // The cable printer is a target (the switch shows this).
    bool cableOn() const;
    // The cable switch only moves while the Bluetooth printer is a target.
    bool cableSwitchEnabled() const;
    QString method() const; // "computer" or "direct"
    int paperWidth() const;
    int bluetoothPaperWidth() const;
    bool insideHost() const;
    QStringList printerChoices() const;
    int printerIndex() const;
    bool listingPrinters() const { return m_listing; }
    bool bluetoothReachable() const;
    bool bluetoothOn() const; // Bluetooth is a target
    QString pairedName() const; // empty: none paired
    QString pairLabel() const;
    bool pairing() const { return m_pairing; }
    bool canForget() const;
    // Both connection kinds exist, so an older printer can be connected over its serial port.
    bool offersOlderKind() const;
    QString testExplanation() const;

    Q_INVOKABLE void setCableOn(bool on);
    Q_INVOKABLE void setBluetoothOn(bool on);
    Q_INVOKABLE bool setMethod(const QString& method);
    Q_INVOKABLE bool setPaperWidth(int mm);
    Q_INVOKABLE bool setBluetoothPaperWidth(int mm);
    // A pick from printerChoices: index 0 is "None".
    Q_INVOKABLE void pickPrinter(int index);
    // "Look again": asks the system for its printers.
    Q_INVOKABLE void listPrinters();
    // "Pair a printer" with the first connection kind; "connect it here" over serial.
    Q_INVOKABLE void pair();
    Q_INVOKABLE void pairOlderKind();
    Q_INVOKABLE void forget();

signals:
    void changed();
    void printersChanged();

private:
    void pairWith(int kind);

    ReceiptsContext* m_context;
    QStringList m_printers;
    bool m_listing = false;
    bool m_pairing = false;
};

} // namespace vq::receipts
