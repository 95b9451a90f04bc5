/*
 * Checks the manager-approval crypto. The PBKDF2-SHA-256 derivation must give the same bytes as
 * Qt's QPasswordDigestor for several inputs. approvalKey must give a fixed-length lowercase hex
 * key that changes with the PIN and with the secret. signature must equal an HMAC-SHA-256 over the
 * action, entity and asker joined by colons. ApprovalProof must carry a signature into and out of
 * a JSON payload only when the approver has both a credential id and a key, and checkSignature
 * must reject a proof moved to another approval, made with another key, or altered.
 */
#include "Approval.h"
#include "KeyDerivation.h"

#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::approval;

namespace {

// One set of derivation inputs; name only labels the generated test.
struct DerivationCase {
    const char* name;
    QByteArray password;
    QByteArray salt;
    // Iteration count and output length in bytes, passed unchanged to both derivations.
    int iterations;
    int bytes;
};

class KeyDerivationAgreesWithQt : public ::testing::TestWithParam<DerivationCase> { };

} // namespace

// The OpenSSL derivation replaced Qt's; every key already stored on a device was made by
// Qt's, so the two must agree byte for byte.
TEST_P(KeyDerivationAgreesWithQt, ByteForByte)
{
    const DerivationCase& c = GetParam();
    // Both sides get identical inputs; comparing hex text rather than raw bytes makes a mismatch
    // print readable values.
    EXPECT_EQ(crypto::pbkdf2Sha256(c.password, c.salt, c.iterations, c.bytes).toHex(),
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, c.password, c.salt, c.iterations, c.bytes)
            .toHex());
}

// The cases vary iteration count, non-ASCII password bytes and output length. A 20-byte output is
// shorter than one SHA-256 block, so it is truncated. A 48-byte output needs a second PBKDF2 block
// joined after the first.
INSTANTIATE_TEST_SUITE_P(Cases, KeyDerivationAgreesWithQt,
    ::testing::Values(DerivationCase { "pin", "1234", QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"), 100000, 32 },
        DerivationCase { "rfc", "password", "salt", 4096, 32 },
        DerivationCase { "approval", "0007", "vendorquill.manager-approval.v1:vqp_secret", 100000, 32 },
        DerivationCase { "utf8", QStringLiteral("\u20B5\u20B5").toUtf8(), "s", 1, 20 },
        DerivationCase { "longer than one block", "pw", "salt", 2, 48 }),
    [](const auto& info) {
        // Test-name suffixes may hold only letters, digits and underscores, so every other
        // character becomes '_'; for example, "longer than one block" becomes
        // "longer_than_one_block".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(ApprovalKey, DependsOnPinAndSecretAndIsLowerHex)
{
    const QString key = approvalKey(QStringLiteral("2468"), QStringLiteral("vqp_abc"));
    // 64 hex characters, that is, 32 derived bytes.
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(key, key.toLower());
    // No random salt is involved: the same PIN and secret always rebuild the same key, which is
    // what lets a stored key be checked later.
    EXPECT_EQ(key, approvalKey(QStringLiteral("2468"), QStringLiteral("vqp_abc")));
    // A one-character change in either input must change the key.
    EXPECT_NE(key, approvalKey(QStringLiteral("2469"), QStringLiteral("vqp_abc")));
    EXPECT_NE(key, approvalKey(QStringLiteral("2468"), QStringLiteral("vqp_abd")));
    // The purpose prefix keeps it apart from a device PIN hash made with the secret as salt.
    EXPECT_NE(key,
        QString::fromLatin1(crypto::pbkdf2Sha256("2468", "vqp_abc", kKeyIterations, 32).toHex()));
}

TEST(ApprovalSignature, SignsActionEntityAndAskerJoinedByColons)
{
    // HMAC-SHA-256 keyed with the hex-decoded key; the reference value is the one the till
    // has always sent for this approval.
    const QString key = QString(QStringLiteral("4f")).repeated(32);
    // The key is one hex pair repeated 32 times, so it decodes to 32 equal bytes, and the expected
    // value is built with Qt's HMAC over the same bytes. The message text shows that
    // kSaleDiscounted is written as "sale.discounted".
    EXPECT_EQ(signature(key, kSaleDiscounted, u"00000000-0000-0000-0000-000000000001", u"cashier-1"),
        QString::fromLatin1(QMessageAuthenticationCode::hash(
            "sale.discounted:00000000-0000-0000-0000-000000000001:cashier-1", QByteArray(32, 0x4f),
            QCryptographicHash::Sha256)
                                .toHex()));
}

TEST(ApprovalProofTest, IsSignedOnlyWithKeyAndCredential)
{
    const QString key = approvalKey(QStringLiteral("1357"), QStringLiteral("vqp_s"));
    struct Case {
        const char* name;
        std::optional<QString> credentialId;
        std::optional<QString> key;
        bool signed_;
    };
    // The key is the same in every case; only the approver's credential and key vary, so any
    // difference in the result comes from what the approver holds.
    const Case cases[] = {
        { "key and credential", QStringLiteral("cred-1"), key, true },
        { "no credential", std::nullopt, key, false },
        { "no key", QStringLiteral("cred-1"), std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Approver fields in order: id, display name, optional credential id, optional key.
        const Approver approver { QStringLiteral("m1"), QStringLiteral("Ama"), c.credentialId, c.key };
        // approvedById and askedById are recorded whether or not a signature can be made.
        const ApprovalProof proof = approvalProof(approver, kSaleVoided, u"sale-9", u"cashier-2");
        EXPECT_EQ(proof.approvedById, "m1");
        EXPECT_EQ(proof.askedById, "cashier-2");
        // The payload already holds an unrelated field, so writeTo is seen adding its fields
        // beside existing ones.
        QJsonObject payload { { "reason", "x" } };
        proof.writeTo(payload);
        EXPECT_EQ(payload.value("approvedById").toString(), "m1");
        // The credential id and the signature are written together or not at all.
        EXPECT_EQ(payload.contains("approvalCredentialId"), c.signed_);
        EXPECT_EQ(payload.contains("approvalSignature"), c.signed_);
        // The asker comes from the argument, not the payload, so a reader cannot take the asker
        // from the signed data.
        const auto read = ApprovalProof::readFrom(payload, QStringLiteral("cashier-2"));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->signature.has_value(), c.signed_);
        // An unsigned proof reports Missing, not Invalid, so callers can tell an absent signature
        // from a wrong one.
        EXPECT_EQ(checkSignature(*read, key, kSaleVoided, u"sale-9"),
            c.signed_ ? SignatureCheck::Valid : SignatureCheck::Missing);
    }
    // A payload with no approvedById gives no proof at all.
    EXPECT_FALSE(ApprovalProof::readFrom(QJsonObject { { "reason", "x" } }, QStringLiteral("c")));
}

// A signature proves one approval: moved to another action, sale or asker, made with
// another key, or tampered with, it fails.
TEST(ApprovalProofTest, ASignatureFitsOnlyItsOwnApproval)
{
    const QString key = approvalKey(QStringLiteral("1357"), QStringLiteral("vqp_s"));
    const Approver approver { QStringLiteral("m1"), QStringLiteral("Ama"), QStringLiteral("cred-1"), key };
    const ApprovalProof proof = approvalProof(approver, kSaleReturned, u"sale-1", u"cashier-1");
    // The unaltered proof must pass first, so each Invalid below is caused by its single change.
    ASSERT_EQ(checkSignature(proof, key, kSaleReturned, u"sale-1"), SignatureCheck::Valid);

    ApprovalProof otherAsker = proof;
    otherAsker.askedById = QStringLiteral("cashier-2");
    ApprovalProof tampered = proof;
    // Flips the first hex character between '0' and '1', so the signature always changes whatever
    // it started with.
    tampered.signature->replace(0, 1, tampered.signature->at(0) == u'0' ? QStringLiteral("1") : QStringLiteral("0"));
    ApprovalProof upper = proof;
    upper.signature = proof.signature->toUpper();
    ApprovalProof shortened = proof;
    // Dropping the last two characters removes one byte of the hex signature.
    shortened.signature->chop(2);

    EXPECT_EQ(checkSignature(proof, key, kSaleVoided, u"sale-1"), SignatureCheck::Invalid);
    EXPECT_EQ(checkSignature(proof, key, kSaleReturned, u"sale-2"), SignatureCheck::Invalid);
    EXPECT_EQ(checkSignature(otherAsker, key, kSaleReturned, u"sale-1"), SignatureCheck::Invalid);
    EXPECT_EQ(checkSignature(tampered, key, kSaleReturned, u"sale-1"), SignatureCheck::Invalid);
    EXPECT_EQ(checkSignature(shortened, key, kSaleReturned, u"sale-1"), SignatureCheck::Invalid);
    // An uppercase signature fails even with the key also uppercased: only the exact lowercase hex
    // text matches.
    EXPECT_EQ(checkSignature(upper, key.toUpper(), kSaleReturned, u"sale-1"), SignatureCheck::Invalid);
    EXPECT_EQ(checkSignature(proof, approvalKey(QStringLiteral("1358"), QStringLiteral("vqp_s")), kSaleReturned,
                  u"sale-1"),
        SignatureCheck::Invalid);
    // With no key to check against, the result is Missing even though the proof carries a
    // signature.
    EXPECT_EQ(checkSignature(proof, std::nullopt, kSaleReturned, u"sale-1"), SignatureCheck::Missing);
}
