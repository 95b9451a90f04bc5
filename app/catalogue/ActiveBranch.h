#pragma once

// The device's branch context: the branches of the signed-in shop kept on the device,
// the branch where sales and stock changes are booked, the branch whose figures are
// read, and whether the user is held to one branch. A local shop has no branches, so
// everything here is empty for it and the device reads its own stock.
//
// The list is shown from the device at once and then replaced from the service
// (load(), when the shell starts); the selection is kept under `tillharbour.activeBranch`.
// Someone held to a branch whose own branch is unset or closed works in the main one,
// never in no branch (which would read and book for every branch).

#include "Decimal.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace vq {
class AuthStore;
class CloudApi;
class KeyValueStore;
class LocalDatabase;
} // namespace vq

namespace vq::catalogue {

class ActiveBranch : public QObject {
    Q_OBJECT
public:
    static inline const QString kSelectionKey = QStringLiteral("tillharbour.activeBranch");

    ActiveBranch(AuthStore* auth, LocalDatabase* database, KeyValueStore* storage, QObject* parent = nullptr);

    // Re-reads the signed-in shop's branches from the device.
    void reload();
    // Asks the service for the cloud shop's branches and, on success, replaces the
    // device's copy in one transaction. A failure keeps what is shown. One load per shop
    // at a time.
    void load();
    void setApi(CloudApi* api) { m_api = api; }
    // Chooses a branch id, or "all"; anything else (or a choice by someone held to a
    // branch) changes nothing.
    void select(const QString& idOrAll);

    const QList<QJsonObject>& branches() const { return m_branches; }
    bool pinned() const;
    bool mayChoose() const;
    bool viewingAll() const;
    bool severalBranches() const { return m_branches.size() > 1; }
    std::optional<QString> activeBranchId() const;
    std::optional<QString> branchBeingRead() const;
    // The product's own quantity is the figure shown (no branch figures are read).
    bool readsOwnStock() const;
    // The name of a loaded branch; empty for an unknown id.
    QString nameOf(const QString& branchId) const;
    // What the shell shows: the active branch's name, or "All branches".
    QString label() const;
    // The quantities of the branch being read, by product id, in pieces; nothing when
    // the device reads its own stock (or the shop keeps no branch rows).
    std::optional<QHash<QString, Decimal>> quantitiesBeingRead() const;

signals:
    void changed();

private:
    AuthStore* m_auth;
    LocalDatabase* m_db;
    KeyValueStore* m_storage;
    CloudApi* m_api = nullptr;
    QString m_loadingFor; // the shop whose load is running
    QString m_businessId;
    QString m_userId;
    QList<QJsonObject> m_branches;
};

} // namespace vq::catalogue
