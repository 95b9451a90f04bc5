#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <functional>
#include <optional>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothDeviceInfo;

namespace vq::receipts {

struct UsbDeviceId;
struct SerialPortChoice;

// The pick screens of the printer transports: a USB device, a serial port, or a
// Bluetooth device. One pick at a time; the dialog (DevicePickDialog.qml) shows the
// open pick and answers through choose() or cancel(). When no dialog is on screen, or
// another pick is open, a new pick answers "cancelled" at once, which the transports
// treat as "not handled", never as an error.
class DevicePicks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QStringList choices READ choices NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)

public:
    enum class Kind { Usb, CableSerial, BluetoothSerial, Ble };
    using Answer = std::function<void(std::optional<int> index)>;

    // Not default-constructible on purpose: QML must take the program's instance.
    explicit DevicePicks(QObject* parent);
    ~DevicePicks() override;
    static DevicePicks* create(QQmlEngine*, QJSEngine*);
    static void setInstance(DevicePicks* picks);

    // The transports' pickers.
    void pickUsb(const QList<UsbDeviceId>& devices, std::function<void(std::optional<UsbDeviceId>)> done);
    void pickSerial(Kind kind, const QList<SerialPortChoice>& ports, std::function<void(std::optional<QString>)> done);
    void pickBle(std::function<void(std::optional<QBluetoothDeviceInfo>)> done);

    // The general form, also used by tests: shows `choices` and answers the index picked.
    void ask(Kind kind, const QStringList& choices, Answer answer);

    bool isOpen() const { return bool(m_answer); }
    QString title() const;
    QString explanation() const;
    QStringList choices() const { return m_choices; }
    bool searching() const { return m_searching; }
    QString emptyText() const;
    Kind kind() const { return m_kind; }

    // A dialog that can show picks is on screen (or went away).
    Q_INVOKABLE void presenterAttached() { ++m_presenters; }
    Q_INVOKABLE void presenterDetached();
    int presenters() const { return m_presenters; }

    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void cancel();

signals:
    void changed();

private:
    void finish(std::optional<int> index);
    void stopDiscovery();

    Kind m_kind = Kind::Usb;
    QStringList m_choices;
    Answer m_answer;
    int m_presenters = 0;
    bool m_searching = false;
    QBluetoothDeviceDiscoveryAgent* m_discovery = nullptr;
    QList<QBluetoothDeviceInfo>* m_found = nullptr;
};

} // namespace vq::receipts
