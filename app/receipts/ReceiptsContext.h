#pragma once

#include "PrintSettings.h"
#include "ReceiptDocument.h"

#include <QObject>
#include <functional>
#include <memory>

class QQmlEngine;

namespace vq {
class AppContext;
class AuthStore;
class HostBridge;
class LocalDatabase;
class Links;
class Toasts;
namespace till {
    class CheckoutStore;
}
} // namespace vq

namespace vq::receipts {

class BluetoothPrinter;
class DevicePicks;
class LogoImageStore;
class PrintTransport;
class ReceiptLogo;
class ReceiptPrinter;

// Prints the receipt card through the system print dialog; false when nothing printed.
using DialogPrint = std::function<bool(const ReceiptDocument&)>;

// The receipt services of the program, built once from its AppContext: the print
// settings of this device, the logo, the cable and Bluetooth printer services with
// their pick screens, and the print dialog. The receipt view and the printer
// settings screen find them through instance().
class ReceiptsContext : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Replaces the device's cable transports (Windows printer, USB, serial); tests
        // hand their own. The context does not own them.
        std::optional<QList<PrintTransport*>> cableTransports;
        // Absent: the system print dialog.
        DialogPrint dialogPrint;
    };

    explicit ReceiptsContext(AppContext& app, Options options = {}, QObject* parent = nullptr);
    ~ReceiptsContext() override;

    static ReceiptsContext* instance();
    // Publishes the services to QML; call before loading any QML.
    void exposeToQml();
    // The till whose completed sales the checkout's receipt shows.
    void setCheckout(const till::CheckoutStore* checkout);
    const till::CheckoutStore* checkout() const { return m_checkout; }

    PrintSettings& settings() { return *m_settings; }
    ReceiptLogo& logo() { return *m_logo; }
    LogoImageStore* logoImages() { return m_logoImages.get(); }
    ReceiptPrinter& cablePrinter() { return *m_cablePrinter; }
    BluetoothPrinter& bluetoothPrinter() { return *m_bluetooth; }
    DevicePicks& picks() { return *m_picks; }
    AuthStore& auth();
    Toasts& toasts();
    Links& links();
    HostBridge* host() const;
    LocalDatabase* database() const;
    bool printDialog(const ReceiptDocument& document) const { return m_dialogPrint(document); }

    // This device reaches Bluetooth printers (Low Energy or serial ports). Asking the
    // system goes over D-Bus on Linux, so the answer is kept until refreshed.
    bool bluetoothReachable() const;
    void refreshBluetoothReachable();
    PrintTargets targets() const;

    // The signed-in business as a receipt uses it; nothing when signed out.
    std::optional<ReceiptBusiness> business() const;
    QJsonObject businessJson() const;

    // The host's list_printers: the names, or the host's error text.
    void listPrinters(QObject* context, std::function<void(std::optional<QStringList>, QString error)> done);

    // The image provider that shows stored logos on the card ("image://receiptlogo/<key>").
    static void ensureLogoProvider(QQmlEngine* engine);

signals:
    void checkoutChanged();
    void businessChanged();

private:
    void businessMaybeChanged();

    AppContext& m_app;
    std::unique_ptr<QSettings> m_printStorage;
    PrintSettings* m_settings;
    std::unique_ptr<LogoImageStore> m_logoImages;
    ReceiptLogo* m_logo;
    DevicePicks* m_picks;
    QList<PrintTransport*> m_ownTransports;
    std::unique_ptr<ReceiptPrinter> m_cablePrinter;
    BluetoothPrinter* m_bluetooth;
    DialogPrint m_dialogPrint;
    const till::CheckoutStore* m_checkout = nullptr;
    std::optional<ReceiptBusiness> m_business;
    mutable std::optional<bool> m_bluetoothReachable;
};

} // namespace vq::receipts
