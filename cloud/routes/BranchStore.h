#pragma once

// The branches of a cloud shop on the service: the list, the main branch every cloud
// shop has, where a caller's stock and sales are booked, branch prices and transfers.
//
// Someone held to a branch (not the owner, no `branches.all`) always works in their own
// branch, or in the main one when theirs is unset, closed or gone: the service decides
// that from their user record, whatever a request or a pushed record names.

#include "Access.h"
#include "storage/Sql.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq::cloud {
class Context;
struct Caller;
namespace sync {
    class Changes;
}

namespace branches {

    inline const QString kMainBranchName = QStringLiteral("Main branch");

    struct Branch {
        QString id;
        QString businessId;
        QString name;
        std::optional<QString> address;
        std::optional<QString> phone;
        bool isDefault = false;
        bool isActive = true;

        QJsonObject toJson() const;
    };

    // The shop's main branch, made (as "Main branch") when the shop has none yet: a shop
    // made before branches existed, or moved up from one computer. Call inside a write
    // transaction; safe when two requests make it at once.
    Branch ensureMainBranch(sql::Connection& c, const QString& businessId, qint64 now);
    std::optional<Branch> findBranch(sql::Connection& c, const QString& businessId, const QString& branchId);
    // Main branch first, then by name.
    QList<Branch> listBranches(sql::Connection& c, const QString& businessId, bool includeClosed);

    // Whether the person is held to one branch.
    bool isHeld(const QString& role, const access::Access& access);
    // The branch a held person works in: their own when it is an open branch of the
    // shop, else the main branch. Nothing for someone who is not held.
    std::optional<QString> heldBranch(sql::Connection& c, const QString& businessId, const QString& role,
        const access::Access& access, const std::optional<QString>& ownBranchId, qint64 now);
    // The same for the caller of a request, read from their user record.
    std::optional<QString> heldBranchOf(sql::Connection& c, const Caller& caller, qint64 now);

    // Where a stock change or sale is booked: the held branch when there is one; else the
    // named branch when it is one of the shop's (open or closed: a till may have sold
    // there before it closed); else the main branch.
    QString bookingBranch(sql::Connection& c, const QString& businessId, const std::optional<QString>& held,
        const std::optional<QString>& named, qint64 now);

    // Stores a branch's prices of a product (the four values, any of them null) and
    // stamps it for the change feed. Answers the stored record.
    QJsonObject storeBranchPrice(sql::Connection& c, sync::Changes& changes, const QString& businessId,
        const QString& branchId, const QString& productId, const QJsonObject& prices, const QString& now);

    // The four values of a branch price as sent, checked. Throws http::HttpError (400)
    // with the sentence of the first problem.
    QJsonObject checkedBranchPrice(const QJsonObject& body, const QJsonObject& product);

    // Moves stock from one branch to another in one transaction: the transfer, a `transfer`
    // movement out of the From branch and one into the To branch, and both branch rows.
    // The From row is locked first, so two transfers can never both take the same pieces.
    // `body`: `id` (made by the device and kept across its retries), `productId`,
    // `fromBranchId`, `toBranchId`, `quantity` (in the product's unit, at most 2
    // decimals), `reason`. A transfer whose id is already stored is answered as stored
    // and moves nothing (`created` false). Throws http::HttpError with the sentence.
    struct Transferred {
        QJsonObject transfer;
        bool created = false;
    };
    Transferred recordTransfer(sql::Connection& c, const Context& ctx, const QString& businessId, const QString& userId,
        const std::optional<QString>& held, const QJsonObject& body);
    // The shop's latest transfers, newest first; for someone held to a branch, those
    // into or out of it.
    QJsonArray recentTransfers(
        sql::Connection& c, const QString& businessId, const std::optional<QString>& held, int limit = 100);

} // namespace branches
} // namespace vq::cloud
