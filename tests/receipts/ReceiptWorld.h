#pragma once

// The program's services on temporary files, with the receipt services on top: a
// device database, key-value storage, a host (or none), and the cable transports and
// print dialog a test chooses.

#include "AppContext.h"
#include "AuthStore.h"
#include "HostBridge.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "ReceiptPrinter.h"
#include "ReceiptsContext.h"
#include "SecretStore.h"
#include "Session.h"
#include "Toasts.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace vq::test {

// A cable transport that answers what the test says, later on the event loop, and
// keeps every receipt it was given.
class ScriptedTransport final : public receipts::PrintTransport {
public:
    explicit ScriptedTransport(receipts::PrintResult answer = receipts::PrintResult::printed())
        : answer(std::move(answer))
    {
    }
    bool isAvailable() const override { return true; }
    void print(const QByteArray& bytes, receipts::PrintCallback done) override
    {
        sent.append(bytes);
        const receipts::PrintResult result = answer;
        QTimer::singleShot(0, [done, result] { done(result); });
    }
    receipts::PrintResult answer;
    QList<QByteArray> sent;
};

// A host that answers list_printers and open_website as the test sets, and records
// every command.
class ScriptedHost final : public HostBridge {
public:
    void invoke(const QString& command, const QJsonObject& arguments, Reply reply) override
    {
        calls.append({ command, arguments });
        HostResult result = HostResult::success();
        if (command == u"list_printers")
            result = listError.isEmpty() ? HostResult::success(QJsonArray::fromStringList(printers))
                                         : HostResult::failure(listError);
        QTimer::singleShot(0, [reply, result] { reply(result); });
    }
    QStringList commandsCalled() const
    {
        QStringList out;
        for (const auto& call : calls)
            out << call.first;
        return out;
    }
    QStringList printers;
    QString listError;
    QList<QPair<QString, QJsonObject>> calls;
};

inline Session shopSession(const QString& role = QStringLiteral("owner"), QJsonObject businessExtras = {})
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", "u-" + role }, { "businessId", "b1" }, { "name", "Ama Owusu" }, { "role", role } };
    s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "local" },
        { "address", "12 Market Road, Kumasi" }, { "phone", "0244 000 111" } };
    for (auto it = businessExtras.begin(); it != businessExtras.end(); ++it)
        s.business.insert(it.key(), it.value());
    return s;
}

struct WorldOptions {
    HostBridge* host = nullptr;
    // Absent: the device's own cable transports.
    std::optional<QList<receipts::PrintTransport*>> cableTransports;
    bool signedIn = true;
    QJsonObject businessExtras;
};

class ReceiptWorld {
public:
    explicit ReceiptWorld(WorldOptions options = {})
    {
        AppContext::Options app;
        app.storage = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("storage.ini")));
        app.secrets = std::make_unique<FileSecretStore>(m_dir.filePath(QStringLiteral("credentials.json")));
        app.database = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour"))).take();
        // Nothing listens there: a logo download fails at once, as offline.
        app.apiUrl = QStringLiteral("http://127.0.0.1:9");
        app.startBackgroundWork = false;
        app.host = options.host;
        m_app = std::make_unique<AppContext>(std::move(app));
        if (options.signedIn)
            m_app->auth().sessionRestored(shopSession(QStringLiteral("owner"), options.businessExtras));

        receipts::ReceiptsContext::Options receipts;
        receipts.cableTransports = options.cableTransports;
        receipts.dialogPrint = [this](const receipts::ReceiptDocument& document) {
            dialogPrints.append(document);
            return true;
        };
        m_receipts = std::make_unique<receipts::ReceiptsContext>(*m_app, std::move(receipts));
    }

    AppContext& app() { return *m_app; }
    receipts::ReceiptsContext& receipts() { return *m_receipts; }
    receipts::PrintSettings& settings() { return m_receipts->settings(); }
    LocalDatabase& db() { return *m_app->database(); }
    QString storageText(const char* key) { return m_app->storage().get(QString::fromLatin1(key)).value_or("(none)"); }

    QStringList toastTexts() const
    {
        QStringList out;
        for (const auto& t : m_app->toasts().toasts())
            out << t.type + QStringLiteral(": ") + t.text;
        return out;
    }

    // Documents handed to the print dialog, oldest first.
    QList<receipts::ReceiptDocument> dialogPrints;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppContext> m_app;
    std::unique_ptr<receipts::ReceiptsContext> m_receipts;
};

} // namespace vq::test
