#include "ActiveBranch.h"

#include "AuthStore.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"

#include <QDebug>

#include <algorithm>

namespace vq::catalogue {

ActiveBranch::ActiveBranch(AuthStore* auth, LocalDatabase* database, KeyValueStore* storage, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_db(database)
    , m_storage(storage)
{
    if (m_auth)
        connect(m_auth, &AuthStore::changed, this, [this] {
            const auto& session = m_auth->session();
            const QString business = session ? session->businessId() : QString();
            // Who is pinned to which branch depends on the person, so a change of
            // person within one shop counts too.
            const QString user = session ? session->userId() : QString();
            if (business != m_businessId || user != m_userId)
                reload();
        });
    reload();
}

void ActiveBranch::reload()
{
    m_branches.clear();
    const auto& session = m_auth ? m_auth->session() : std::nullopt;
    m_businessId = session ? session->businessId() : QString();
    m_userId = session ? session->userId() : QString();
    // A local shop has no branches, whatever an earlier cloud life left on the device.
    if (m_db && session && !session->isLocalShop() && !m_businessId.isEmpty()) {
        try {
            for (const QJsonObject& branch : m_db->forBusiness(m_businessId).all(Table::Branches))
                if (branch.value("isActive").toBool(true))
                    m_branches.append(branch);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not read this shop's branches:" << error.what();
        }
    }
    emit changed();
}

void ActiveBranch::select(const QString& idOrAll)
{
    if (m_storage)
        m_storage->set(kSelectionKey, idOrAll);
    emit changed();
}

bool ActiveBranch::pinned() const
{
    const auto& session = m_auth ? m_auth->session() : std::nullopt;
    if (!session)
        return false;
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
    if (pinned()) {
        const QString own = m_auth->session()->user.value("branchId").toString();
        return !own.isEmpty() && has(own) ? std::optional<QString>(own) : std::nullopt;
    }
    const QString selected = m_storage ? m_storage->get(kSelectionKey).value_or(QString()) : QString();
    if (!selected.isEmpty() && has(selected))
        return selected;
    for (const QJsonObject& b : m_branches)
        if (b.value("isDefault").toBool())
            return b.value("id").toString();
    return m_branches.first().value("id").toString();
}

std::optional<QString> ActiveBranch::branchBeingRead() const
{
    return viewingAll() ? std::nullopt : activeBranchId();
}

bool ActiveBranch::readsOwnStock() const
{
    return pinned() || !severalBranches() || !branchBeingRead();
}

} // namespace vq::catalogue
