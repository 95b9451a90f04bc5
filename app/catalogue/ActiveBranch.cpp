/*
 * Keeps the signed-in shop's active branches in memory and decides which branch is booked and
 * which is read. The constructor re-reads the list from the local database whenever the auth store
 * reports a different shop or person. load() fetches the list from the service, replaces the
 * stored rows in one transaction and then calls reload(), so the in-memory list is always read
 * back from the database. The selection is read from the key-value store on each call rather than
 * cached, so select() only writes it and emits changed(). pinned() and mayChoose() gate both the
 * choice and where activeBranchId() falls back to.
 */
#include "ActiveBranch.h"

#include "AuthStore.h"
#include "BranchStock.h"
#include "CloudApi.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"

#include <QDebug>
#include <QJsonArray>

#include <algorithm>

namespace vq::catalogue {

ActiveBranch::ActiveBranch(AuthStore* auth, LocalDatabase* database, KeyValueStore* storage, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_db(database)
    , m_storage(storage)
{
    // With no auth store nothing triggers a later reload; the reload() below still runs once,
    // finds no session and leaves the list empty.
    if (m_auth)
        connect(m_auth, &AuthStore::changed, this, [this] {
            const auto& session = m_auth->session();
            const QString business = session ? session->businessId() : QString();
            // Who is pinned to which branch depends on the person, so a change of
            // person within one shop counts too.
            const QString user = session ? session->userId() : QString();
            // Compared against the ids saved by the last reload(), so a changed() that keeps the
            // same shop and the same person does not re-read the database.
            if (business != m_businessId || user != m_userId)
                reload();
        });
    reload();
}

void ActiveBranch::reload()
{
    // Cleared first, so a signed-out session, a local shop or a failed read all end with an empty
    // list, and changed() is still emitted.
    m_branches.clear();
    const auto& session = m_auth ? m_auth->session() : std::nullopt;
    m_businessId = session ? session->businessId() : QString();
    m_userId = session ? session->userId() : QString();
    // A local shop has no branches, whatever an earlier cloud life left on the device.
    if (m_db && session && !session->isLocalShop() && !m_businessId.isEmpty()) {
        try {
            // A row without "isActive" counts as active, because the default passed to toBool is
            // true.
            for (const QJsonObject& branch : m_db->forBusiness(m_businessId).all(Table::Branches))
                if (branch.value("isActive").toBool(true))
                    m_branches.append(branch);
        } catch (const std::exception& error) {
            // Rows appended before the read threw are kept and still sorted below.
            qWarning().noquote() << "Could not read this shop's branches:" << error.what();
        }
        // The store keeps branches in id order, which means nothing to people: the main
        // branch first, then the others by name, the same on every device.
        std::stable_sort(m_branches.begin(), m_branches.end(), [](const QJsonObject& a, const QJsonObject& b) {
            // Rows with "isDefault" go before all others; the rest compare by name, and
            // stable_sort keeps the stored order for equal names. Example: Osu, Main (default),
            // Accra gives Main, Accra, Osu.
            const bool mainA = a.value("isDefault").toBool(), mainB = b.value("isDefault").toBool();
            if (mainA != mainB)
                return mainA;
            return QString::localeAwareCompare(a.value("name").toString(), b.value("name").toString()) < 0;
        });
    }
    emit changed();
}

void ActiveBranch::load()
{
    const auto& session = m_auth ? m_auth->session() : std::nullopt;
    // Equality with m_loadingFor blocks a second request for the same shop while one is running; a
    // request for a different shop after switching still goes out.
    if (!m_api || !session || session->isLocalShop() || m_businessId.isEmpty() || m_loadingFor == m_businessId)
        return;
    const QString business = m_businessId;
    m_loadingFor = business;
    m_api->get(QStringLiteral("/branches"), this, [this, business](const CloudResult& result) {
        // Cleared before any check, so a failed or stale answer still lets the next load() ask
        // again.
        m_loadingFor.clear();
        // The answer of a shop nobody is signed in to any more is not shown.
        if (!result.ok() || business != m_businessId || !m_db)
            return;
        QList<QJsonObject> rows;
        for (const QJsonValue& v : result.value.toArray()) {
            QJsonObject branch = v.toObject();
            if (branch.value("id").toString().isEmpty())
                continue;
            // The shop's id is stamped on each row so that removeWhere by businessId and
            // reload()'s forBusiness() find them.
            branch.insert("businessId", business);
            rows.append(branch);
        }
        try {
            // Removing and putting in one transaction drops branches the service no longer lists;
            // if this throws, reload() is skipped and the shown list stays as it was.
            m_db->transaction([&](LocalDatabase::Tx& tx) {
                tx.removeWhere(Table::Branches, u"businessId", business);
                tx.putMany(Table::Branches, rows);
            });
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not keep this shop's branches:" << error.what();
            return;
        }
        reload();
    });
}

void ActiveBranch::select(const QString& idOrAll)
{
    if (!mayChoose())
        return;
    // "all" is accepted as is; any other id must be a loaded active branch, so an unknown or
    // closed id leaves the stored choice untouched.
    const bool known = idOrAll == QLatin1String("all") || !nameOf(idOrAll).isEmpty();
    if (!known)
        return;
    // A storage failure is ignored: the choice still holds until the program closes.
    if (m_storage)
        m_storage->set(kSelectionKey, idOrAll);
    emit changed();
}

QString ActiveBranch::nameOf(const QString& branchId) const
{
    for (const QJsonObject& b : m_branches)
        if (b.value("id").toString() == branchId)
            return b.value("name").toString();
    return {};
}

QString ActiveBranch::label() const
{
    if (viewingAll())
        return QStringLiteral("All branches");
    const auto id = activeBranchId();
    return id ? nameOf(*id) : QString();
}

std::optional<QHash<QString, Decimal>> ActiveBranch::quantitiesBeingRead() const
{
    const auto branch = branchBeingRead();
    if (readsOwnStock() || !branch || !m_db)
        return std::nullopt;
    return branchQuantities(*m_db, m_businessId, *branch);
}

bool ActiveBranch::pinned() const
{
    const auto& session = m_auth ? m_auth->session() : std::nullopt;
    if (!session)
        return false;
    // An owner is never pinned; anyone else is pinned unless their effective access allows
    // "branches.all".
    if (session->userRole() == QLatin1String("owner"))
        return false;
    const access::Access a = session->effectiveAccess();
    return !access::can(&a, u"branches.all");
}

bool ActiveBranch::mayChoose() const
{
    const auto& session = m_auth ? m_auth->session() : std::nullopt;
    return session && !session->isLocalShop() && !pinned();
}

bool ActiveBranch::viewingAll() const
{
    // A stored "all" is ignored for anyone who may not choose, so a pinned user or a local shop
    // never views all branches even if the key remains on the device.
    return mayChoose() && m_storage && m_storage->get(kSelectionKey).value_or(QString()) == QLatin1String("all");
}

std::optional<QString> ActiveBranch::activeBranchId() const
{
    if (m_branches.isEmpty())
        return std::nullopt;
    const auto has = [&](const QString& id) {
        return std::any_of(
            m_branches.begin(), m_branches.end(), [&](const QJsonObject& b) { return b.value("id").toString() == id; });
    };
    // Pinned users get their session's "branchId", others the stored selection; either one must be
    // a loaded branch. Example: selection "b7" since closed is not in the list, so the default
    // branch is returned.
    if (pinned()) {
        // Held to a branch that is unset or closed: the main branch, as on the service.
        const QString own = m_auth->session()->user.value("branchId").toString();
        if (!own.isEmpty() && has(own))
            return own;
    } else {
        const QString selected = m_storage ? m_storage->get(kSelectionKey).value_or(QString()) : QString();
        if (!selected.isEmpty() && has(selected))
            return selected;
    }
    for (const QJsonObject& b : m_branches)
        if (b.value("isDefault").toBool())
            return b.value("id").toString();
    // With no default row, the first branch in sorted order, which is the first by name.
    return m_branches.first().value("id").toString();
}

std::optional<QString> ActiveBranch::branchBeingRead() const
{
    return viewingAll() ? std::nullopt : activeBranchId();
}

bool ActiveBranch::readsOwnStock() const
{
    // Own stock is read when pinned, when the shop has at most one branch, or when viewing all (no
    // branch being read).
    return pinned() || !severalBranches() || !branchBeingRead();
}

} // namespace vq::catalogue
