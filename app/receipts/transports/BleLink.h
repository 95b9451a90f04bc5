#pragma once

#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QList>
#include <QObject>
#include <functional>

namespace vq::receipts {

class BleWritePort;

// One connection to a Bluetooth Low Energy device, in the steps the Bluetooth printer
// takes: connect, list the services, look into one service for a writable
// characteristic, write. Qt's GATT client in the program; tests drive the printer
// service with a fake, as there is no Bluetooth hardware to test against. Every step
// answers with its signal or with `lost`; the printer service puts a time limit on
// each, because a device that walked away may never answer at all.
class BleLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isConnected() const = 0;
    virtual void connectToDevice() = 0;
    virtual void discoverServices() = 0;
    virtual void discoverWritable(const QBluetoothUuid& service) = 0;
    virtual void disconnectFromDevice() = 0;

signals:
    void connected();
    void servicesDiscovered(const QList<QBluetoothUuid>& services);
    // The service's first characteristic writable with or without response, or null
    // when it has none. The port belongs to the link.
    void writableDiscovered(vq::receipts::BleWritePort* port);
    // An error or a disconnection, at any step.
    void lost();
};

using BleLinkFactory = std::function<BleLink*(const QBluetoothDeviceInfo& device, QObject* parent)>;

// Qt's GATT client on a real device.
BleLink* createQtBleLink(const QBluetoothDeviceInfo& device, QObject* parent);

} // namespace vq::receipts
