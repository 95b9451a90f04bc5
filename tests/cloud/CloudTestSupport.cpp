/*
 * Builds what each cloud test stands on: a private store, an HTTP client on the loopback port, and
 * a started service wired to both. TestCloud's constructor lets the store fill the storage fields
 * of the config and sets values suited to tests. It then lets the caller's hook override them and
 * starts the service. Its helpers write businesses and people straight to the store inside a
 * committed transaction, and sign in over HTTP. The clock and log sink given to the service point
 * back into the TestCloud, so the service must go first, which its destructor does.
 */
#include "CloudTestSupport.h"

#include "Access.h"

#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace vq::cloud::test {

TestStore::TestStore(Backend backend)
    : m_backend(backend)
{
    // SQLite needs only a file in the temporary folder; m_schema stays empty, which the destructor
    // reads as nothing to drop.
    if (backend == Backend::Sqlite) {
        m_location = m_dir.filePath(QStringLiteral("vendorquill-cloud.sqlite"));
        return;
    }
    const QString base = qEnvironmentVariable("VQ_TEST_PG_URL");
    // A random UUID in Id128 form gives a fresh, hyphen-free name, and the letter prefix makes it
    // start like an identifier so it can go into the SQL unquoted.
    m_schema = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128);
    // A pool of one connection, used only to create the schema.
    auto admin = sql::Database::open(base, 1);
    admin->acquire()->exec(QStringLiteral("CREATE SCHEMA ") + m_schema);
    QUrl url(base);
    QUrlQuery query(url);
    // The options parameter sets search_path on every connection opened from this URL, so the
    // service's tables land in the new schema.
    query.addQueryItem(QStringLiteral("options"), QStringLiteral("-csearch_path=") + m_schema);
    url.setQuery(query);
    m_location = url.toString(QUrl::FullyEncoded);
}

TestStore::~TestStore()
{
    if (m_schema.isEmpty())
        return;
    // A destructor must not throw, so a failed drop is reported as a test failure instead.
    try {
        auto admin = sql::Database::open(qEnvironmentVariable("VQ_TEST_PG_URL"), 1);
        admin->acquire()->exec(QStringLiteral("DROP SCHEMA ") + m_schema + QStringLiteral(" CASCADE"));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "could not drop the test schema: " << e.what();
    }
}

void TestStore::applyTo(ServiceConfig& config) const
{
    config.dataDir = m_dir.path();
    if (m_backend == Backend::Sqlite)
        config.sqlitePath = m_location;
    else
        config.databaseUrl = m_location;
}

QString Reply::message() const
{
    const QJsonValue m = object().value(QStringLiteral("message"));
    // A list is joined: ["A", "B"] gives "A. B"; anything else comes back through toString.
    if (m.isArray()) {
        QStringList parts;
        for (const QJsonValue& v : m.toArray())
            parts << v.toString();
        return parts.join(QStringLiteral(". "));
    }
    return m.toString();
}

Client::Client(int port)
    : m_client("127.0.0.1", port)
{
    // Five seconds to connect and thirty to read, so a hung service fails the test rather than
    // stalling it.
    m_client.set_connection_timeout(5, 0);
    m_client.set_read_timeout(30, 0);
}

Reply Client::send(const char* method, const QString& path, const QByteArray& body, const QString& token)
{
    httplib::Headers headers;
    // An empty token sends no Authorization header, which is how the public addresses are called.
    if (!token.isEmpty())
        headers.emplace("Authorization", ("Bearer " + token).toStdString());
    const std::string p = path.toStdString();
    const std::string b = body.toStdString();
    const std::string m = method;
    const auto call = [&]() -> httplib::Result {
        if (m == "POST")
            return m_client.Post(p, headers, b, "application/json");
        if (m == "PUT")
            return m_client.Put(p, headers, b, "application/json");
        if (m == "PATCH")
            return m_client.Patch(p, headers, b, "application/json");
        if (m == "DELETE")
            return m_client.Delete(p, headers, b, "application/json");
        // Any method not named above, GET included, is sent as GET and its body is dropped.
        return m_client.Get(p, headers);
    };
    const httplib::Result result = call();
    Reply reply;
    // When the request gets no answer, the reply keeps status 0 and an empty body.
    if (result) {
        reply.status = result->status;
        reply.body = QByteArray::fromStdString(result->body);
        reply.headers = result->headers;
    }
    return reply;
}

Reply Client::get(const QString& path, const QString& token)
{
    return send("GET", path, {}, token);
}

Reply Client::post(const QString& path, const QJsonObject& body, const QString& token)
{
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

TestCloud::TestCloud(Backend backend, const std::function<void(ServiceConfig&)>& configure)
    : m_store(backend)
{
    ServiceConfig config;
    m_store.applyTo(config);
    // Port 0 lets the service take a free port, read back through port().
    config.port = 0;
    config.threads = 16;
    config.dbConnections = 4;
    // Password hashing is made cheap so that logins in tests stay fast.
    config.passwordCost = { 1, 8 * 1024 };
    config.logRequests = false;
    // Reads the atomic, so advance() from the test thread is seen by every worker at once.
    config.clock = [this] { return m_now.load(); };
    // Approval keys are kept, as in production; a test that wants none clears it.
    config.approvalSecret = QByteArray::fromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0");
    // Worker threads may log while the test reads logLines, so both take the same mutex.
    config.logSink = [this](const QString& line) {
        QMutexLocker lock(&m_logMutex);
        m_log << line;
    };
    // The hook runs last, so a suite's configure can override any value set above.
    if (configure)
        configure(config);
    m_service = std::make_unique<CloudService>(config);
    m_service->start();
}

TestCloud::~TestCloud()
{
    // Destroys the service before any other member, so its clock and log callbacks cannot run on a
    // TestCloud that is being torn down.
    m_service.reset();
}

QStringList TestCloud::logLines() const
{
    QMutexLocker lock(&m_logMutex);
    return m_log;
}

QString TestCloud::createBusiness(const QString& name, const QString& mode)
{
    auto c = context().db().acquire();
    // Committed before returning, so the service's own connections see the new business.
    sql::Transaction tx(*c);
    const QString id = accounts::createBusiness(*c, context(), { name, mode, false });
    tx.commit();
    return id;
}

Person TestCloud::addPerson(const QString& businessId, const QString& role, const QString& phone,
    const QString& presetOrRoleId, const QString& email)
{
    auto c = context().db().acquire();
    sql::Transaction tx(*c);
    accounts::NewUser input;
    input.businessId = businessId;
    input.name = QStringLiteral("Person ") + phone;
    input.phone = phone;
    input.email = email;
    // Each person gets a distinct password built from their phone, kept in Person for later
    // sign-ins.
    input.password = QStringLiteral("pw-") + phone + QStringLiteral("-secret");
    input.role = role;
    if (!presetOrRoleId.isEmpty()) {
        // A preset name resolves to that business's preset role row; any other text is taken as a
        // role id as given.
        const auto preset = accounts::presetRoleId(*c, businessId, presetOrRoleId);
        input.roleId = preset ? *preset : presetOrRoleId;
    }
    Person person { accounts::createUser(*c, context(), input), input.password };
    tx.commit();
    return person;
}

Person TestCloud::addSuperAdmin(const QString& email)
{
    auto c = context().db().acquire();
    sql::Transaction tx(*c);
    accounts::NewUser input;
    input.name = QStringLiteral("Operator");
    input.email = email;
    input.password = QStringLiteral("operator-password");
    input.role = vq::access::kSuperAdminRole;
    Person person { accounts::createUser(*c, context(), input), input.password };
    tx.commit();
    return person;
}

QJsonObject TestCloud::login(const Person& person)
{
    // Signs in by phone when there is one, else by email, else with an empty identifier.
    const QString identifier = person.user.phone ? *person.user.phone : person.user.email.value_or(QString());
    const Reply reply = client().post(QStringLiteral("/auth/login"),
        QJsonObject { { QStringLiteral("identifier"), identifier }, { QStringLiteral("password"), person.password } });
    // EXPECT rather than ASSERT because this function returns a value; on failure the caller still
    // gets the error body as an object.
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return reply.object();
}

} // namespace vq::cloud::test
