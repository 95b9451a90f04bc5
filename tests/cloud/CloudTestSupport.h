#pragma once

// A real cloud service for each test: its own SQLite file or its own PostgreSQL schema,
// served on a free loopback port, with a clock the test moves and cheap password hashing.

#include "http/Http.h"
#include "service/Accounts.h"
#include "service/CloudService.h"
#include "service/Context.h"
#include "storage/Sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>

namespace vq::cloud::test {

enum class Backend { Sqlite, Postgres };

inline QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// One outbox entry as a till pushes it through /sync.
inline QJsonObject syncRecord(const QString& entity, const QString& operation, const QString& entityId,
    const QJsonObject& payload, const QString& outboxId = newId())
{
    return QJsonObject { { "outboxId", outboxId }, { "entityId", entityId }, { "entity", entity },
        { "operation", operation }, { "payload", payload } };
}

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

inline const char kNoPostgres[]
    = "VQ_TEST_PG_URL is not set: start a test PostgreSQL with scripts/start-test-postgres.sh and export its URL "
      "to run the PostgreSQL cases";

// A fresh, empty store: a SQLite file in a temporary folder, or a schema of its own in
// the test PostgreSQL database (dropped afterwards).
class TestStore {
public:
    explicit TestStore(Backend backend);
    ~TestStore();
    static bool postgresAvailable() { return !qEnvironmentVariableIsEmpty("VQ_TEST_PG_URL"); }

    Backend backend() const { return m_backend; }
    // The SQLite path or the PostgreSQL URL (pointed at the schema).
    QString location() const { return m_location; }
    QString dataDir() const { return m_dir.path(); }
    void applyTo(ServiceConfig& config) const;

private:
    Backend m_backend;
    QTemporaryDir m_dir;
    QString m_location;
    QString m_schema;
};

struct Reply {
    int status = 0; // 0: no answer
    QByteArray body;
    httplib::Headers headers;

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    // The body's `message`: a text, or the texts of a list joined with ". ".
    QString message() const;
    std::string header(const char* name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// An HTTP client of the service, one per thread.
class Client {
public:
    explicit Client(int port);
    Reply get(const QString& path, const QString& token = {});
    Reply post(const QString& path, const QJsonObject& body, const QString& token = {});
    Reply send(const char* method, const QString& path, const QByteArray& body, const QString& token = {});

private:
    httplib::Client m_client;
};

struct Person {
    accounts::User user;
    QString password;
};

// The service under test with a hand-moved clock and a captured log.
class TestCloud {
public:
    explicit TestCloud(Backend backend, const std::function<void(ServiceConfig&)>& configure = {});
    ~TestCloud();

    CloudService& service() { return *m_service; }
    Context& context() { return m_service->context(); }
    int port() const { return m_service->port(); }
    Client client() { return Client(port()); }
    TestStore& store() { return m_store; }

    qint64 now() const { return m_now.load(); }
    void advance(qint64 ms) { m_now += ms; }
    QStringList logLines() const;

    // Shortcuts that write straight to the store, as the admin commands do.
    QString createBusiness(const QString& name, const QString& mode = accounts::kModeCloud);
    Person addPerson(const QString& businessId, const QString& role, const QString& phone,
        const QString& presetOrRoleId = {}, const QString& email = {});
    Person addSuperAdmin(const QString& email);
    // Signs in with a password and hands back the session answer (asserting 200).
    QJsonObject login(const Person& person);

private:
    TestStore m_store;
    std::atomic<qint64> m_now { 1'760'000'000'000 };
    mutable QMutex m_logMutex;
    QStringList m_log;
    std::unique_ptr<CloudService> m_service;
};

// The backends a parameterised suite runs on; PostgreSQL cases skip themselves when
// no test database is given.
inline auto allBackends()
{
    return ::testing::Values(Backend::Sqlite, Backend::Postgres);
}

class CloudTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Postgres && !TestStore::postgresAvailable())
            GTEST_SKIP() << kNoPostgres;
        cloud = std::make_unique<TestCloud>(GetParam(), [this](ServiceConfig& c) { configure(c); });
    }
    void TearDown() override { cloud.reset(); }
    virtual void configure(ServiceConfig&) { }

    // The service's answer to one pushed outbox entry.
    QJsonObject pushResult(const QJsonObject& record, const QString& who)
    {
        const Reply reply
            = cloud->client().post(QStringLiteral("/sync"), QJsonObject { { "records", QJsonArray { record } } }, who);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.object().value("results").toArray().at(0).toObject();
    }

    void push(const QJsonObject& record, const QString& who)
    {
        const QJsonObject result = pushResult(record, who);
        ASSERT_TRUE(result.value("success").toBool()) << result.value("message").toString().toStdString();
    }

    // A product pushed as a till creates it; its opening stock (in pieces) lands in the
    // main branch.
    QString pushProduct(const QString& shop, const QString& who, const QString& name, const QString& unit,
        int perCase, const QString& pieces)
    {
        const QString id = newId();
        QJsonObject p { { "id", id }, { "businessId", shop }, { "name", name }, { "sku", "" }, { "barcode", "" },
            { "unit", unit }, { "costPrice", "8.00" }, { "sellingPrice", "10.00" }, { "quantityInStock", pieces },
            { "openingStockMovementId", newId() }, { "setParts", QJsonArray {} }, { "priceTiers", QJsonArray {} },
            { "createdAt", "2026-03-01T09:00:00.000Z" }, { "updatedAt", "2026-03-01T09:00:00.000Z" } };
        if (perCase > 0)
            p.insert("unitsPerCase", perCase);
        push(syncRecord("product", "create", id, p), who);
        return id;
    }

    std::unique_ptr<TestCloud> cloud;
};

} // namespace vq::cloud::test
