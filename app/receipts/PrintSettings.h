#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QSettings;

namespace vq::receipts {

enum class PrintMethod { Computer, Direct }; // the system print dialog, or raw bytes
enum class BluetoothConnection { Ble, Serial };

struct SavedBluetoothPrinter {
    BluetoothConnection connection = BluetoothConnection::Ble;
    QString name;
    std::optional<QString> id;
    friend bool operator==(const SavedBluetoothPrinter&, const SavedBluetoothPrinter&) = default;
};

namespace settingsKeys {
    inline constexpr auto kMethod = "tillharbour.receiptPrintMethod";
    inline constexpr auto kPaperWidth = "tillharbour.receiptPaperWidth";
    inline constexpr auto kCablePrinter = "tillharbour.receiptCablePrinter";
    inline constexpr auto kBluetoothPrinter = "tillharbour.receiptBluetoothPrinter";
    inline constexpr auto kBluetoothPaperWidth = "tillharbour.receiptBluetoothPaperWidth";
    inline constexpr auto kBluetoothDevice = "tillharbour.receiptBluetoothDevice";
    inline constexpr auto kWindowsPrinter = "tillharbour.receiptWindowsPrinter";
} // namespace settingsKeys

// The print settings of this device. They are never synchronised: each till has
// its own printers. A missing or unreadable value reads as its default.
class PrintSettings : public QObject {
    Q_OBJECT
public:
    explicit PrintSettings(QSettings* storage, QObject* parent = nullptr);

    // Android tablets have no print dialog worth using, so they print directly by default.
    static PrintMethod defaultMethod();

    PrintMethod method() const;
    void setMethod(PrintMethod method);

    int paperWidth() const;
    bool setPaperWidth(int mm); // false, and nothing stored, for a width that does not exist
    int bluetoothPaperWidth() const;
    bool setBluetoothPaperWidth(int mm);

    bool cableEnabled() const;
    void setCableEnabled(bool on);
    bool bluetoothEnabled() const;
    void setBluetoothEnabled(bool on);

    std::optional<SavedBluetoothPrinter> bluetoothPrinter() const;
    void setBluetoothPrinter(const std::optional<SavedBluetoothPrinter>& printer);

    std::optional<QString> windowsPrinter() const;
    void setWindowsPrinter(const QString& name); // an empty name forgets the printer

    // The settings screen's switches. The cable switch only turns off while the
    // Bluetooth printer is a target, and turning Bluetooth off turns the cable
    // printer back on, so a till always has a way to print.
    void switchCablePrinter(bool on, bool bluetoothReachable);
    void switchBluetoothPrinter(bool on);

signals:
    void changed();

private:
    QString text(const char* key) const;
    void write(const char* key, const QString& value);
    void remove(const char* key);

    QSettings* m_storage;
};

struct PrintTargets {
    bool cable = true;
    bool bluetooth = false;
    friend bool operator==(const PrintTargets&, const PrintTargets&) = default;
};

// Bluetooth is a target when it is switched on and this device reaches Bluetooth
// printers; the cable printer when it is switched on or Bluetooth is not a target.
PrintTargets printTargets(bool cableEnabled, bool bluetoothEnabled, bool bluetoothReachable);
PrintTargets printTargets(const PrintSettings& settings, bool bluetoothReachable);

} // namespace vq::receipts
