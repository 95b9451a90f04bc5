#pragma once

// The customer book's services for the running program, built once after the
// application's own (AppContext) and reached by the Customers screen. Tests build a
// CustomersEnv of their own and hand it to the screen model.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vq {
class AppContext;
class AuthStore;
class CloudApi;
class KeyValueStore;
class LocalDatabase;
class Toasts;
namespace catalogue {
    class ActiveBranch;
}
} // namespace vq

namespace vq::customers {

// What the Customers screen works with. `api` may be empty (no cloud reads, as for a
// test of the device alone); `database` is empty when the device database could not be
// opened.
struct CustomersEnv {
    LocalDatabase* database = nullptr;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    Toasts* toasts = nullptr;
    // Where the reminder times of this device are kept; none: not kept.
    KeyValueStore* storage = nullptr;
    // Opens an outside address: the host's `open_website`, or the desktop's browser.
    std::function<void(const QString& url)> openUrl;
    // The branch where a payment is booked.
    std::function<std::optional<QString>()> branchId = [] { return std::nullopt; };
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
};

class CustomersContext : public QObject {
    Q_OBJECT
public:
    CustomersContext(AppContext& app, catalogue::ActiveBranch* branch, QObject* parent = nullptr);
    // The screen loaded on its own (a test) works with the services it is given.
    explicit CustomersContext(CustomersEnv env, QObject* parent = nullptr);
    ~CustomersContext() override;

    // The program's customer book, for screens built by QML; null before construction.
    static CustomersContext* instance();
    const CustomersEnv& env() const { return m_env; }

private:
    CustomersEnv m_env;
};

} // namespace vq::customers
