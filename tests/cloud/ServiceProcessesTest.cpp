// Two processes of the service on one database are one service: two tills push and pull
// through whichever process answers, turn about and at the same time, and both
// processes hand out the same truth (sessions, the change feed, picture addresses).

#include "CloudTestSupport.h"

#include "Access.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <thread>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;

namespace {

// One `vendorquill-cloud serve` process on the test's store.
class ServiceProcess {
public:
    ServiceProcess(const TestStore& store, const QString& dataDir)
    {
        QStringList args { QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0"),
            QStringLiteral("--quiet"), QStringLiteral("--data-dir"), dataDir };
        if (store.backend() == Backend::Postgres)
            args << QStringLiteral("--database-url") << store.location();
        else
            // The SQLite file of the test store lives in its own folder; serve it from there.
            args = QStringList { QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0"),
                QStringLiteral("--quiet"), QStringLiteral("--data-dir"), store.dataDir() };
        m_process.start(QStringLiteral(VQ_CLOUD_BINARY), args);
        static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer timer;
        timer.start();
        QString out;
        while (m_port == 0 && timer.elapsed() < 30000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            out += QString::fromUtf8(m_process.readAllStandardOutput());
            if (const auto m = listening.match(out); m.hasMatch())
                m_port = m.captured(1).toInt();
        }
        EXPECT_NE(m_port, 0) << out.toStdString() << m_process.readAllStandardError().toStdString();
    }
    ~ServiceProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

class ServiceProcessesTest : public CloudTest { };

QJsonObject saleOf(const QString& productId, const QString& quantity)
{
    return QJsonObject { { "items",
                             QJsonArray { QJsonObject { { "id", newId() }, { "productId", productId },
                                 { "quantity", quantity }, { "unit", "piece" }, { "unitPriceAtSale", "5.00" },
                                 { "lineTotal", "5.00" }, { "stockMovementId", newId() } } } },
        { "subtotal", "5.00" }, { "discount", "0.00" }, { "total", "5.00" }, { "paymentMethod", "cash" },
        { "createdAt", "2026-03-02T10:00:00.000Z" } };
}

} // namespace

TEST_P(ServiceProcessesTest, TwoProcessesOnOneDatabaseActAsOneService)
{
    // The processes run on the real clock; the token they check is issued on it too.
    cloud->advance(QDateTime::currentMSecsSinceEpoch() - cloud->now());
    const QString shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
    const QString owner = cloud->login(cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001")))
                              .value(QStringLiteral("accessToken"))
                              .toString();
    QTemporaryDir pictures;
    ServiceProcess first(cloud->store(), pictures.path());
    ServiceProcess second(cloud->store(), pictures.path());
    ASSERT_NE(first.port(), 0);
    ASSERT_NE(second.port(), 0);
    const int ports[] = { first.port(), second.port() };

    const QString productId = newId();
    const Reply created = Client(ports[0]).post(QStringLiteral("/sync"),
        QJsonObject { { "records",
            QJsonArray { syncRecord("product", "create", productId,
                { { "id", productId }, { "name", "Sachet water" }, { "sellingPrice", "5.00" },
                    { "quantityInStock", "1000" }, { "openingStockMovementId", newId() } }) } } },
        owner);
    ASSERT_EQ(created.status, 200) << created.body.toStdString();

    // Two tills, each sending every batch to the other process than its last one, and
    // every batch twice (the first answer "lost"), at the same time.
    constexpr int kBatches = 15;
    constexpr int kSalesPerBatch = 4;
    std::atomic<int> failures { 0 };
    const auto till = [&](int which) {
        for (int b = 0; b < kBatches; ++b) {
            QJsonArray batch;
            for (int s = 0; s < kSalesPerBatch; ++s)
                batch.append(syncRecord("sale", "create", newId(), saleOf(productId, "1")));
            for (int attempt = 0; attempt < 2; ++attempt) {
                Client client(ports[(which + b + attempt) % 2]);
                const Reply r = client.post(QStringLiteral("/sync"), QJsonObject { { "records", batch } }, owner);
                bool ok = r.status == 200;
                for (const QJsonValue& v : r.object().value("results").toArray())
                    ok = ok && v.toObject().value("success").toBool();
                if (!ok)
                    ++failures;
            }
        }
    };
    std::thread a(till, 0);
    std::thread b(till, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);

    // A pull paged across both processes, and a later pull of one resumed on the other.
    QJsonArray sales;
    QString cursor;
    QString syncedAt;
    for (int page = 0;; ++page) {
        QString path = QStringLiteral("/sync?pageSize=25");
        if (!cursor.isEmpty())
            path += QStringLiteral("&cursor=") + cursor;
        const Reply r = Client(ports[page % 2]).get(path, owner);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        for (const QJsonValue& v : r.object().value("sales").toArray())
            sales.append(v);
        syncedAt = r.object().value("syncedAt").toString();
        cursor = r.object().value("cursor").toString();
        if (cursor.isEmpty())
            break;
    }
    EXPECT_EQ(sales.size(), 2 * kBatches * kSalesPerBatch);
    for (const int port : ports) {
        const Reply product = Client(port).get(QStringLiteral("/products/") + productId, owner);
        EXPECT_EQ(product.object().value("quantityInStock").toString(),
            QString::number(1000 - 2 * kBatches * kSalesPerBatch));
    }
    Client(ports[1]).post(QStringLiteral("/sync"),
        QJsonObject { { "records", QJsonArray { syncRecord("sale", "create", newId(), saleOf(productId, "1")) } } },
        owner);
    const Reply later = Client(ports[0]).get(
        QStringLiteral("/sync?since=") + QString::fromUtf8(QUrl::toPercentEncoding(syncedAt)), owner);
    EXPECT_EQ(later.object().value("sales").toArray().size(), 1);

    // An upload address from one process is good on the other.
    const Reply ticket = Client(ports[0]).post(QStringLiteral("/products/%1/image-upload-url").arg(productId),
        QJsonObject { { "contentType", "image/png" } }, owner);
    ASSERT_EQ(ticket.status, 200) << ticket.body.toStdString();
    const QUrl uploadUrl(ticket.object().value("uploadUrl").toString());
    httplib::Client other("127.0.0.1", ports[1]);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(64, '\x01');
    const auto put = other.Put(uploadUrl.path().toStdString(), png.toStdString(), "image/png");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200) << put->body;
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceProcessesTest, allBackends(), backendName);
