// Managers' approvals pushed from tills: the service keeps each approving PIN
// credential's key sealed, checks the signature of every approved void against it, and
// flags (never refuses) an approval it cannot check.

#include "Access.h"
#include "Approval.h"
#include "CloudTestSupport.h"
#include "service/ApprovalKeys.h"

#include <QJsonArray>

using namespace vq::cloud;
using namespace vq::cloud::test;
namespace vqa = vq::access;
namespace approval = vq::approval;

namespace {

class ApprovalSignaturesTest : public CloudTest {
protected:
    // A skipped backend returns before touching the cloud. The setup creates a cloud-mode shop
    // with an owner, who approves, and a cashier, who sells and voids. It then pushes one product
    // with 50 in stock at 10.00 so that sell() has stock to draw from.
    void SetUp() override
    {
        CloudTest::SetUp();
        if (IsSkipped())
            return;
        shop = cloud->createBusiness(QStringLiteral("Adom Provisions"), accounts::kModeCloud);
        const Person ownerPerson = cloud->addPerson(shop, vqa::kOwnerRole, QStringLiteral("0241000001"));
        ownerId = ownerPerson.user.id;
        owner = token(ownerPerson);
        const Person cashierPerson
            = cloud->addPerson(shop, vqa::kCashierRole, QStringLiteral("0241000003"), QStringLiteral("cashier"));
        cashierId = cashierPerson.user.id;
        cashier = token(cashierPerson);
        productId = newId();
        push(syncRecord("product", "create", productId,
                 { { "id", productId }, { "businessId", shop }, { "name", "Milo" }, { "sku", "" }, { "barcode", "" },
                     { "unit", "piece" }, { "costPrice", "8.00" }, { "sellingPrice", "10.00" },
                     { "quantityInStock", "50" }, { "openingStockMovementId", newId() }, { "setParts", QJsonArray {} },
                     { "priceTiers", QJsonArray {} }, { "createdAt", "2026-03-01T09:00:00.000Z" },
                     { "updatedAt", "2026-03-01T09:00:00.000Z" } }),
            owner);
    }

    QString token(const Person& p) { return cloud->login(p).value(QStringLiteral("accessToken")).toString(); }

    // /sync answers 200 even when it refuses the record itself, so the per-record success flag in
    // results[0] is what tells whether the record was applied.
    bool push(const QJsonObject& record, const QString& who)
    {
        const Reply reply
            = cloud->client().post(QStringLiteral("/sync"), QJsonObject { { "records", QJsonArray { record } } }, who);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.object().value("results").toArray().at(0).toObject().value("success").toBool();
    }

    // Registers the owner's PIN as the till does: answers (credential id, secret).
    std::pair<QString, QString> registerPin(const QString& pin, const QString& replace = {})
    {
        QJsonObject body { { "pin", pin } };
        // With no replace id, no replaceCredentialId is sent, so the call only adds a credential.
        if (!replace.isEmpty())
            body.insert("replaceCredentialId", replace);
        const Reply reply = cloud->client().post(QStringLiteral("/auth/pin"), body, owner);
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return { reply.object().value("credentialId").toString(), reply.object().value("secret").toString() };
    }

    // Each call makes a one-piece cash sale of 10.00 with fresh ids, so every case voids a sale of
    // its own.
    QString sell()
    {
        const QString saleId = newId();
        const QJsonObject sale { { "items",
                                     QJsonArray { QJsonObject { { "id", newId() }, { "productId", productId },
                                         { "quantity", "1" }, { "unit", "piece" }, { "unitPriceAtSale", "10.00" },
                                         { "lineTotal", "10.00" }, { "stockMovementId", newId() } } } },
            { "subtotal", "10.00" }, { "discount", "0.00" }, { "total", "10.00" }, { "paymentMethod", "cash" },
            { "cashierId", cashierId }, { "createdAt", "2026-03-02T10:00:00.000Z" } };
        EXPECT_TRUE(push(syncRecord("sale", "create", saleId, sale), cashier));
        return saleId;
    }

    // Voids a sale as the cashier with the owner's approval: answers whether its entry is flagged.
    bool voidFlagged(const QString& saleId, const std::optional<approval::ApprovalProof>& proof)
    {
        // The void is a sale update carrying a reason, and the proof, when given, is written into
        // the same payload. The log entry is found by the invoice label in its summary: "INV-"
        // plus the last six characters of the sale id with hyphens removed, in capitals. For
        // example, an id ending "-a1b2c3d4e5f6" gives INV-D4E5F6. If no row is found, the result
        // counts as flagged, and the size check records the miss.
        QJsonObject payload { { "reason", "Rang up twice" } };
        if (proof)
            proof->writeTo(payload);
        EXPECT_TRUE(push(syncRecord("sale", "update", saleId, payload), cashier));
        auto c = cloud->context().db().acquire();
        const auto rows = c->exec(QStringLiteral("SELECT flagged, approved_by_id FROM activity_log WHERE business_id = "
                                                 "? AND action = 'sale.voided' AND summary LIKE ?"),
            { shop, QStringLiteral("%INV-") + QString(saleId).remove(u'-').right(6).toUpper() + QStringLiteral("%") });
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() || rows.first().flag(u"flagged");
    }

    // This builds an Approver for the owner from the given credential and key, and signs
    // kSaleVoided for that sale and asker, so each case can change one input at a time.
    approval::ApprovalProof signedBy(
        const QString& credentialId, const QString& key, const QString& saleId, const QString& asker)
    {
        const approval::Approver approver { ownerId, QStringLiteral("Owner"), credentialId, key };
        return approval::approvalProof(approver, approval::kSaleVoided, saleId, asker);
    }

    QString shop, ownerId, owner, cashierId, cashier, productId;
};

} // namespace

TEST_P(ApprovalSignaturesTest, ApprovedVoidsAreCheckedAgainstTheKeyKeptAtRegistration)
{
    const auto [credentialId, secret] = registerPin(QStringLiteral("2468"));
    // The key is derived on the till from the PIN and the secret, just as the service's check
    // expects.
    const QString key = approval::approvalKey(QStringLiteral("2468"), secret);

    // The key is kept sealed, bound to its credential, and never written to the log.
    {
        auto c = cloud->context().db().acquire();
        const auto rows
            = c->exec(QStringLiteral("SELECT approval_key FROM pin_credentials WHERE id = ?"), { credentialId });
        ASSERT_EQ(rows.size(), 1u);
        const QString sealed = rows.first().text(u"approval_key");
        // The sealed column must not hold the key in plain text.
        EXPECT_FALSE(sealed.contains(key));
        // Opening the seal with its own credential id gives back the key, and with any other id it
        // gives nothing, so a sealed key cannot be moved to another credential.
        EXPECT_EQ(approvalkeys::open(cloud->context().config(), credentialId, sealed), key);
        EXPECT_FALSE(approvalkeys::open(cloud->context().config(), newId(), sealed));
    }
    // Registration must not write the key or the secret to any log line.
    for (const QString& line : cloud->logLines()) {
        EXPECT_FALSE(line.contains(key));
        EXPECT_FALSE(line.contains(secret));
    }

    struct Case {
        const char* name;
        std::function<std::optional<approval::ApprovalProof>(const QString& saleId)> proof;
        bool flagged;
    };
    // Only the first row gets everything right. Each other row changes one thing (the key, the
    // sale, the asker, the PIN or the credential) and must be flagged, while its void is still
    // applied, as push() checks.
    const Case cases[] = {
        { "signed by the approver's key", [&](const QString& s) { return signedBy(credentialId, key, s, cashierId); },
            false },
        { "not signed", [&](const QString& s) { return signedBy(credentialId, {}, s, cashierId); }, true },
        { "signed for another sale",
            [&](const QString&) { return signedBy(credentialId, key, newId(), cashierId); }, true },
        { "signed for another asker", [&](const QString& s) { return signedBy(credentialId, key, s, ownerId); },
            true },
        { "signed with a wrong PIN's key",
            [&](const QString& s) {
                return signedBy(credentialId, approval::approvalKey(QStringLiteral("2469"), secret), s, cashierId);
            },
            true },
        { "signed under a credential that is not theirs",
            [&](const QString& s) { return signedBy(newId(), key, s, cashierId); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString saleId = sell();
        EXPECT_EQ(voidFlagged(saleId, c.proof(saleId)), c.flagged);
    }

    // Setting the PIN again revokes the old credential and its key with it.
    const auto [renewedId, renewedSecret] = registerPin(QStringLiteral("1357"), credentialId);
    const QString oldSale = sell();
    // A proof under the retired credential is flagged even though its key was right before the PIN
    // was renewed.
    EXPECT_TRUE(voidFlagged(oldSale, signedBy(credentialId, key, oldSale, cashierId)));
    const QString newSale = sell();
    EXPECT_FALSE(voidFlagged(
        newSale, signedBy(renewedId, approval::approvalKey(QStringLiteral("1357"), renewedSecret), newSale, cashierId)));
    auto c = cloud->context().db().acquire();
    // The retired credential's approval_key is cleared.
    EXPECT_TRUE(c->exec(QStringLiteral("SELECT approval_key FROM pin_credentials WHERE id = ?"), { credentialId })
                    .first()
                    .isNull(u"approval_key"));
}

// Without an approval secret the service keeps no keys: approvals still stand, flagged.
class ApprovalWithoutSecretTest : public ApprovalSignaturesTest {
protected:
    // Clearing approvalSecret leaves the service with nothing to seal keys with.
    void configure(ServiceConfig& config) override { config.approvalSecret.clear(); }
};

// Even a proof signed with the right key is flagged, yet the void is still applied, since
// voidFlagged checks that the push succeeded.
TEST_P(ApprovalWithoutSecretTest, SignedApprovalsAreFlaggedButStand)
{
    const auto [credentialId, secret] = registerPin(QStringLiteral("2468"));
    const QString saleId = sell();
    EXPECT_TRUE(voidFlagged(
        saleId, signedBy(credentialId, approval::approvalKey(QStringLiteral("2468"), secret), saleId, cashierId)));
}

// No naming function is passed here, so these instances take googletest's default parameter names.
INSTANTIATE_TEST_SUITE_P(Backends, ApprovalSignaturesTest, allBackends());
INSTANTIATE_TEST_SUITE_P(Backends, ApprovalWithoutSecretTest, allBackends());
