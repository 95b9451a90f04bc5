#pragma once

// Purchase orders on the service, shared by the /purchase-orders routes and by the
// records devices push through /sync, so that both paths number, check and book alike.
//
// References come from one counter row per shop, taken inside the writing transaction:
// two orders written at once never share a number, on SQLite or on PostgreSQL. Receiving
// and cancelling claim the order with one conditional UPDATE (status still open): of two
// requests racing for the same order only one changes the row; the other finds it no
// longer open and books nothing.

#include "PurchaseOrder.h"
#include "storage/Sql.h"

#include <QString>
#include <optional>

namespace vq::cloud {
class Context;
namespace sync {
    class Changes;
}

namespace purchaseorders {

    // Who writes: the shop, the person, and the branch they are held to, if any.
    struct Actor {
        QString businessId;
        QString userId;
        std::optional<QString> heldBranchId;
    };

    std::optional<purchasing::PurchaseOrder> find(sql::Connection& c, const QString& businessId, const QString& id);
    // The shop's orders of one status, newest first; for someone held to a branch, that
    // branch's only.
    QList<purchasing::PurchaseOrder> list(sql::Connection& c, const QString& businessId, const QString& status,
        const std::optional<QString>& branchId);

    // Writes a new open order under `id`. Throws http::HttpError (400) with every
    // problem of the input, or for a product that is not the shop's or is a set. An id
    // already stored for this shop answers the stored order (`created` false).
    struct Written {
        purchasing::PurchaseOrder order;
        bool created = false;
    };
    Written create(sql::Connection& c, const Context& ctx, sync::Changes& changes, const Actor& actor,
        const QString& id, const purchasing::OrderInput& input, const QString& createdAt);

    enum class Claim { Done, NotOpen, NotFound };
    struct Claimed {
        Claim claim = Claim::NotFound;
        purchasing::PurchaseOrder order; // as stored after the change (or as found)
    };
    // New supplier, note and lines of an open order (its branch stays).
    Claimed change(sql::Connection& c, const Context& ctx, sync::Changes& changes, const Actor& actor,
        const QString& id, const purchasing::OrderInput& input);
    // Books what came as `restock` movements at the order's branch, with their expiry
    // dates. `body` is the receive body; throws http::HttpError (400) for a count that
    // breaks the rule, before anything is written.
    Claimed receive(sql::Connection& c, const Context& ctx, sync::Changes& changes, const Actor& actor,
        const QString& id, const QJsonObject& body, const std::optional<QString>& receivedAt = std::nullopt);
    Claimed cancel(sql::Connection& c, const Context& ctx, sync::Changes& changes, const Actor& actor,
        const QString& id, const std::optional<QString>& cancelledAt = std::nullopt);

    // The expiry report of the shop (all branches, or one).
    QJsonObject expiryReport(sql::Connection& c, const QString& businessId, const std::optional<QString>& branchId,
        int days, qint64 now);

} // namespace purchaseorders
} // namespace vq::cloud
