#pragma once

// The shop's activity log on the service: entries written for the records it applies and
// for the changes only it sees (roles and the team), and the owner's filtered pages.

#include "storage/Sql.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq::cloud::activity {

struct Entry {
    QString action;
    QString summary;
    QString actorId;
    std::optional<QString> branchId;
    std::optional<QString> approvedById;
    bool flagged = false;
    QString createdAt; // ISO-8601 UTC with milliseconds
};

// Runs inside the caller's transaction, so an entry exists exactly when its change does.
void record(sql::Connection& c, const QString& businessId, const Entry& entry);

struct Filter {
    QString fromIso; // inclusive; empty: open
    QString toIso;   // inclusive; empty: open
    std::optional<QString> actorId;
    std::optional<QString> action;
    bool flaggedOnly = false;
};

// Newest first (ties: the larger id first), with the actor's and approver's names;
// `items` and `total`.
QJsonObject page(sql::Connection& c, const QString& businessId, const Filter& filter, int page, int pageSize);

} // namespace vq::cloud::activity
