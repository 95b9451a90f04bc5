#pragma once

// The device's branch context: the branches of the signed-in shop kept on the device,
// the branch where sales and stock changes are booked, the branch whose figures are
// read, and whether the user is held to one branch. A local shop has no branches, so
// everything here is empty for it and the device reads its own stock.
//
// Loading the list from the cloud and the branch picker belong to the branches
// feature; this reads what the device holds and the selection kept under
// `tillharbour.activeBranch`.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace vq {
class AuthStore;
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
    // Chooses a branch id, or "all".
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

signals:
    void changed();

private:
    AuthStore* m_auth;
    LocalDatabase* m_db;
    KeyValueStore* m_storage;
    QString m_businessId;
    QString m_userId;
    QList<QJsonObject> m_branches;
};

} // namespace vq::catalogue
