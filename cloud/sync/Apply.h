#pragma once

// Applying the records a device pushes through POST /sync. Each record is applied behind
// its own savepoint, keyed by the ids the device made, so that:
//   - a record pushed again (the answer was lost) changes nothing and answers true;
//   - stock, branch stock, balances and activity move only when a record is first stored;
//   - one bad record answers false with its reason and the others still apply.
// A record answers false only when it is malformed, when what it refers to may still
// arrive (a void before its sale, a payment before its customer), or when its id belongs
// to another shop; it is then sent again by the device. What already happened at the
// counter (a sale, a void, a return, a stock change) is applied whatever the stock or
// the person's role; anything outside their role or beyond what was sold is written
// with a flagged activity entry for the owner.

#include "Access.h"
#include "ChangeFeed.h"

#include <QJsonObject>
#include <QString>
#include <vector>

namespace vq::cloud {
class Context;
namespace sql {
    class Connection;
}

namespace sync {

    // Who pushes: the signed-in member, with the access their role gives today.
    struct Pusher {
        QString businessId;
        QString userId;
        access::Access access;
        Changes* changes = nullptr; // the batch's change numbers
        // The branch of someone held to one: everything they push is booked there,
        // whatever the record names.
        std::optional<QString> heldBranchId = std::nullopt;
    };

    struct Outcome {
        bool success = false;
        QString message; // why it was not accepted; empty on success
    };

    // Sync records (`outboxId`, `entityId`, `entity`, `operation`, `payload`), each behind
    // its own savepoint in one transaction; one outcome per record, in order. Throws
    // sql::Error when the store fails as a whole (nothing of the batch is kept then).
    std::vector<Outcome> applyBatch(
        sql::Connection& c, const Context& ctx, const Pusher& pusher, const std::vector<QJsonObject>& records);

} // namespace sync
} // namespace vq::cloud
