/*
 * Backs the team screen: the list of people, the form that adds or changes a person, removal, and
 * the roles with their permission editor. People are read from the device's users table first. For
 * a cloud shop they are then read from the service, whose reply is also written to the device, and
 * a sequence number drops replies to older requests. Roles are shown at once from a copy stored
 * per business, then refreshed from the service, and a refresh redraws the people so their role
 * names follow. Each change goes to the service and, on success, reloads people and roles; every
 * state change emits `changed`.
 */
#include "TeamPage.h"

#include "Access.h"
#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "DeviceSessions.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Session.h"
#include "Toasts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>

namespace vq::staff {

namespace {

    Q_LOGGING_CATEGORY(lcTeam, "vq.staff.team")

    constexpr int kPageSize = 20;
    // The permission groups that get a chip on a role row, in chip order. A group not listed here
    // never gets a chip, even when the role has grants in it.
    const QString kGroups[] = { QStringLiteral("Selling"), QStringLiteral("Products and stock"), QStringLiteral("Reports"),
        QStringLiteral("Customers"), QStringLiteral("Branches") };

    // This is the default constructor's environment. Without a running StaffContext it is empty:
    // no database, storage or service is touched, and the roles message says the roles could not
    // be loaded.
    StaffEnv programEnv()
    {
        StaffContext* context = StaffContext::instance();
        return context ? context->env() : StaffEnv {};
    }

    // One stored copy per business, so signing into another business never shows the previous
    // business's roles.
    QString rolesKey(const QString& businessId)
    {
        return QStringLiteral("tillharbour.roles.") + businessId;
    }

    // A case-insensitive substring match over name, phone and email, and an empty search matches
    // everyone. For example, "ann" matches a person named "Joanna".
    bool matches(const QJsonObject& person, const QString& search)
    {
        if (search.isEmpty())
            return true;
        for (const char* field : { "name", "phone", "email" })
            if (person.value(QLatin1String(field)).toString().contains(search, Qt::CaseInsensitive))
                return true;
        return false;
    }

} // namespace

// ---- List models ----------------------------------------------------------------------

QVariant MemberRows::data(const QModelIndex& index, int role) const
{
    // Rows past the end answer an empty value rather than reading out of range.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MemberRow& r = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return r.id;
    case NameRole:
        return r.name;
    case PhoneRole:
        return r.phone;
    case EmailRole:
        return r.email;
    case BranchRole:
        return r.branch;
    case RoleNameRole:
        return r.role;
    case IsOwnerRole:
        return r.isOwner;
    }
    return {};
}

QHash<int, QByteArray> MemberRows::roleNames() const
{
    return { { IdRole, "memberId" }, { NameRole, "name" }, { PhoneRole, "phone" }, { EmailRole, "email" },
        { BranchRole, "branch" }, { RoleNameRole, "roleName" }, { IsOwnerRole, "isOwner" } };
}

void MemberRows::reset(QList<MemberRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QVariant RoleRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RoleRow& r = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return r.role.id;
    case NameRole:
        return r.role.name;
    case PresetRole:
        return !r.role.preset.isEmpty();
    case SummaryRole:
        return r.summary;
    case ShareRole:
        return r.sharePercent;
    case ChipsRole:
        return r.chips;
    case LimitRole:
        // The limit shows only when the role may discount and has a cap. Permissions with
        // sales.discount and a cap of "15" read "Up to 15% off"; a cap without that permission
        // reads nothing.
        return r.role.permissions.contains(u"sales.discount") && r.role.maxDiscountPercent
            ? QStringLiteral("Up to %1% off").arg(*r.role.maxDiscountPercent)
            : QString();
    case DeletableRole:
        // A role can be deleted only when nobody holds it and it is not a preset (its preset field
        // is empty).
        return r.members == 0 && r.role.preset.isEmpty();
    }
    return {};
}

QHash<int, QByteArray> RoleRows::roleNames() const
{
    return { { IdRole, "roleId" }, { NameRole, "name" }, { PresetRole, "preset" }, { SummaryRole, "summary" },
        { ShareRole, "share" }, { ChipsRole, "chips" }, { LimitRole, "limit" }, { DeletableRole, "deletable" } };
}

void RoleRows::reset(QList<RoleRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int PermissionRows::rowCount(const QModelIndex& parent) const
{
    // The row count is the size of the shared permission table whether or not a draft is set.
    // data() answers nothing until setDraft provides one.
    return parent.isValid() ? 0 : int(access::permissionTable().size());
}

QVariant PermissionRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_draft || index.row() >= access::permissionTable().size())
        return {};
    const access::PermissionInfo& p = access::permissionTable().at(index.row());
    switch (role) {
    case KeyRole:
        return p.key;
    case LabelRole:
        return p.label;
    case GroupRole:
        return p.group;
    case OnRole:
        return m_draft->isOn(p.key);
    case BlockedRole:
        return m_draft->blockedBy(p.key);
    case GroupCountRole:
        return QStringLiteral("%1 of %2 on").arg(m_draft->groupOn(p.group)).arg(RoleDraft::groupSize(p.group));
    case FirstOfGroupRole:
        // True on the first row and wherever the group differs from the row above. Each group's
        // entries must therefore sit together in the table to get one header per group.
        return index.row() == 0 || access::permissionTable().at(index.row() - 1).group != p.group;
    }
    return {};
}

QHash<int, QByteArray> PermissionRows::roleNames() const
{
    return { { KeyRole, "key" }, { LabelRole, "label" }, { GroupRole, "group" }, { OnRole, "on" },
        { BlockedRole, "blocked" }, { GroupCountRole, "groupCount" }, { FirstOfGroupRole, "firstOfGroup" } };
}

void PermissionRows::setDraft(const RoleDraft* draft)
{
    // The whole model resets, because one toggle can change any row's on, blocked and group count.
    // Callers call this again after every change to the draft, even when the pointer is unchanged.
    beginResetModel();
    m_draft = draft;
    endResetModel();
}

// ---- The page -------------------------------------------------------------------------

TeamPage::TeamPage(QObject* parent)
    : TeamPage(programEnv(), parent)
{
}

TeamPage::TeamPage(const StaffEnv& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    // The permission model keeps pointing at m_draft. Later assignments replace the draft's
    // contents, never its address.
    m_permissions.setDraft(&m_draft);
    // Typing restarts a 300 ms single-shot timer, so the list reloads once typing pauses rather
    // than on every key.
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(300);
    connect(&m_searchDelay, &QTimer::timeout, this, &TeamPage::reload);
    // Branch names in the list follow the branches as they load.
    if (m_env.branches)
        connect(m_env.branches, &catalogue::ActiveBranch::changed, this, &TeamPage::loadLocalPeople);
    // Deferred to the event loop, so the first loads run after construction finishes and their
    // `changed` signals reach anything connected in the meantime.
    QTimer::singleShot(0, this, [this] {
        reload();
        loadRoles();
    });
}

TeamPage::~TeamPage() = default;

QString TeamPage::businessId() const
{
    // With no auth store or no session the business id is empty, and the loaders treat that as
    // nothing to load.
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    return session ? session->businessId() : QString();
}

void TeamPage::toastError(const QString& text)
{
    if (m_env.toasts)
        m_env.toasts->error(text);
}

void TeamPage::toastSuccess(const QString& text)
{
    if (m_env.toasts)
        m_env.toasts->success(text);
}

QString TeamPage::listMessage() const
{
    // Rows on screen win over any message. With no rows, loading text comes before an error, and
    // an error before the empty-team text.
    if (m_members.rowCount() > 0)
        return {};
    if (m_loading)
        return QStringLiteral("Fetching team members, please wait...");
    if (!m_listError.isEmpty())
        return m_listError;
    return QStringLiteral("There are no team members to display at the moment.");
}

QString TeamPage::memberCountLabel() const
{
    const int n = m_members.rowCount();
    return n == 1 ? QStringLiteral("1 member") : QStringLiteral("%1 members").arg(n);
}

void TeamPage::setSearch(const QString& text)
{
    // Setting the same text does nothing, so the search delay is not restarted.
    if (text == m_search)
        return;
    m_search = text;
    m_searchDelay.start();
    emit changed();
}

QString TeamPage::roleLabelOf(const QJsonObject& member) const
{
    // Tried in order: owner, then the loaded role whose id is the member's roleId, then the role
    // name stored on the record, then "Cashier". An empty roleId never matches a role.
    if (member.value(u"role").toString() == access::kOwnerRole)
        return QStringLiteral("Owner");
    const QString roleId = member.value(u"roleId").toString();
    for (const RoleRow& r : m_roles.rows())
        if (!roleId.isEmpty() && r.role.id == roleId)
            return r.role.name;
    const QString stored = member.value(u"roleName").toString();
    return stored.isEmpty() ? QStringLiteral("Cashier") : stored;
}

QString TeamPage::branchLabelOf(const QJsonObject& member) const
{
    // The member's own branch by name, else the default branch, else "Main branch". A member
    // without a branchId therefore reads as the default branch.
    if (m_env.branches) {
        const QString own = m_env.branches->nameOf(member.value(u"branchId").toString());
        if (!own.isEmpty())
            return own;
        for (const QJsonObject& b : m_env.branches->branches())
            if (b.value(u"isDefault").toBool())
                return b.value(u"name").toString();
    }
    return QStringLiteral("Main branch");
}

MemberRow TeamPage::rowOf(const QJsonObject& p) const
{
    // The full record is kept on the row so openChange can later read its roleId and branchId.
    return MemberRow { p.value(u"id").toString(), p.value(u"name").toString(), p.value(u"phone").toString(),
        p.value(u"email").toString(), branchLabelOf(p), roleLabelOf(p),
        p.value(u"role").toString() == access::kOwnerRole, p };
}

bool TeamPage::showBranch() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    // The picker hides while the owner is being changed, and also for a local shop, a single
    // branch, a missing session or no branch list.
    const bool editingOwner = changing()
        && std::any_of(m_members.rows().cbegin(), m_members.rows().cend(),
            [this](const MemberRow& m) { return m.id == m_editingId && m.isOwner; });
    return m_env.branches && session && !session->isLocalShop() && m_env.branches->severalBranches() && !editingOwner;
}

QStringList TeamPage::branchNames() const
{
    QStringList names;
    if (m_env.branches)
        for (const QJsonObject& b : m_env.branches->branches())
            names << b.value(u"name").toString();
    return names;
}

// Answers the index of the branch with that id. An empty or unknown id falls back to the default
// branch, and to 0 when no branch is marked default; with several marked default, the last one
// wins.
int TeamPage::branchIndexOf(const QString& branchId) const
{
    if (!m_env.branches)
        return 0;
    const QList<QJsonObject>& list = m_env.branches->branches();
    int fallback = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (!branchId.isEmpty() && list.at(i).value(u"id").toString() == branchId)
            return i;
        if (list.at(i).value(u"isDefault").toBool())
            fallback = i;
    }
    return fallback;
}

void TeamPage::setBranchIndex(int index)
{
    m_branchIndex = index;
    emit changed();
}

void TeamPage::reload()
{
    loadLocalPeople();
    loadCloudPeople();
}

void TeamPage::loadLocalPeople()
{
    const QString business = businessId();
    if (!m_env.database || business.isEmpty())
        return;
    QList<QJsonObject> people;
    try {
        people = m_env.database->reader().forBusiness(business).all(Table::Users);
    } catch (const std::exception& error) {
        qCWarning(lcTeam).noquote() << "Could not read the team on this device:" << error.what();
        return;
    }
    // People are sorted by the createdAt text, oldest first. The sort is stable, so equal times
    // keep the order the database gave.
    std::stable_sort(people.begin(), people.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(u"createdAt").toString() < b.value(u"createdAt").toString();
    });
    QList<MemberRow> rows;
    const QString search = m_search.trimmed();
    for (const QJsonObject& p : people) {
        // Removed people stay on the device for the names in history, never on the team.
        if (p.value(u"removedAt").isString() || !matches(p, search))
            continue;
        rows << rowOf(p);
        // At most kPageSize (20) rows, counted after removed people and non-matches are skipped,
        // the same size the service request asks for.
        if (rows.size() == kPageSize)
            break;
    }
    // Only a non-empty result replaces the rows. With none, the list keeps what it showed and
    // `changed` still fires.
    if (!rows.isEmpty()) {
        // The owner moves to the top, and the stable partition keeps everyone else in join order.
        std::stable_partition(rows.begin(), rows.end(), [](const MemberRow& m) { return m.isOwner; });
        m_members.reset(rows);
    }
    emit changed();
}

void TeamPage::keepPeople(const QJsonArray& people)
{
    // The service's people are written in one transaction, each stamped with the current business
    // so forBusiness reads find them. A failure is only logged.
    const QString business = businessId();
    if (!m_env.database || business.isEmpty())
        return;
    try {
        m_env.database->transaction([&](LocalDatabase::Tx& tx) {
            for (const QJsonValue& v : people) {
                QJsonObject record = v.toObject();
                record.insert(QStringLiteral("businessId"), business);
                tx.put(Table::Users, record);
            }
        });
    } catch (const std::exception& error) {
        qCWarning(lcTeam).noquote() << "Could not keep the team on this device:" << error.what();
    }
}

void TeamPage::loadCloudPeople()
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    // Only a cloud shop with a service reads people from it. A local shop returns here, leaving
    // the device's people on screen.
    if (!m_env.api || !session || session->isLocalShop())
        return;
    // Each request takes a new sequence number, and a reply whose number is no longer current is
    // dropped. This stops a slower, earlier search from overwriting a later one.
    const int seq = ++m_listSeq;
    m_loading = true;
    m_listError.clear();
    emit changed();
    CloudQuery query;
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(kPageSize));
    if (!m_search.trimmed().isEmpty())
        query.addQueryItem(QStringLiteral("search"), m_search.trimmed());
    m_env.api->get(QStringLiteral("/businesses/me/users"), query, this, [this, seq](const CloudResult& result) {
        if (seq != m_listSeq)
            return;
        m_loading = false;
        if (!result.ok()) {
            // The error text is set only when nothing is on screen. Rows already shown, for
            // example from the device, stay visible.
            if (m_members.rowCount() == 0)
                m_listError = QStringLiteral("Could not load your team");
            emit changed();
            return;
        }
        const QJsonArray items = result.value.toObject().value(u"items").toArray();
        // Written to the device before showing, so a later local read sees the same people.
        keepPeople(items);
        QList<MemberRow> rows;
        for (const QJsonValue& v : items) {
            const QJsonObject p = v.toObject();
            rows << rowOf(p);
        }
        // The owner heads the team whatever order the people were added in.
        std::stable_partition(rows.begin(), rows.end(), [](const MemberRow& m) { return m.isOwner; });
        m_members.reset(rows);
        emit changed();
    });
}

// ---- The person form ------------------------------------------------------------------

QString TeamPage::formTitle() const
{
    return changing() ? QStringLiteral("Update \"%1\"").arg(m_fields.name) : QStringLiteral("Add someone");
}

void TeamPage::recheck()
{
    // Recomputes the errors for all fields from the current values. Whether they are checked as a
    // change or an addition depends on whether a person is being edited.
    m_errors = checkPerson(m_fields, changing() ? PersonFormKind::Change : PersonFormKind::Add);
    emit changed();
}

void TeamPage::touch(const QString& field)
{
    // A field is added to the touched list once, however many times it changes.
    if (!m_touched.contains(field))
        m_touched << field;
    recheck();
}

void TeamPage::setName(const QString& v)
{
    m_fields.name = v;
    touch(QStringLiteral("name"));
}

void TeamPage::setPhone(const QString& v)
{
    m_fields.phone = v;
    touch(QStringLiteral("phone"));
}

void TeamPage::setEmail(const QString& v)
{
    m_fields.email = v;
    touch(QStringLiteral("email"));
}

void TeamPage::setPassword(const QString& v)
{
    m_fields.password = v;
    touch(QStringLiteral("password"));
}

QStringList TeamPage::roleNameList() const
{
    QStringList names;
    for (const RoleRow& r : m_roles.rows())
        names << r.role.name;
    return names;
}

void TeamPage::setRoleIndex(int index)
{
    m_roleIndex = index;
    emit changed();
}

void TeamPage::openAdd()
{
    m_formOpen = true;
    m_editingId.clear();
    m_emailLocked = false;
    m_fields = {};
    m_touched.clear();
    m_roleIndex = 0;
    // Preselects the last role whose preset is cashier, or the first role when none is.
    for (int i = 0; i < m_roles.rows().size(); ++i)
        if (m_roles.rows().at(i).role.preset == u"cashier")
            m_roleIndex = i;
    // An empty id makes branchIndexOf pick the default branch.
    m_branchIndex = branchIndexOf(QString());
    recheck();
}

void TeamPage::openChange(int row)
{
    if (row < 0 || row >= m_members.rows().size())
        return;
    const MemberRow& m = m_members.rows().at(row);
    m_formOpen = true;
    m_editingId = m.id;
    m_fields = { m.name, m.phone, m.email, QString() };
    // The email is locked only when the person already has one; a person without an email may be
    // given one.
    m_emailLocked = !m.email.isEmpty();
    m_touched.clear();
    m_roleIndex = 0;
    const QString roleId = m.record.value(u"roleId").toString();
    for (int i = 0; i < m_roles.rows().size(); ++i)
        if (m_roles.rows().at(i).role.id == roleId)
            m_roleIndex = i;
    m_branchIndex = branchIndexOf(m.record.value(u"branchId").toString());
    recheck();
}

void TeamPage::closeForm()
{
    m_formOpen = false;
    m_editingId.clear();
    emit changed();
}

void TeamPage::generate()
{
    setPassword(generatePassword());
}

void TeamPage::submit()
{
    // Every field is marked touched before canSubmit is asked, so the errors of fields never
    // edited count too.
    for (const char* field : { "name", "phone", "email", "password" })
        touch(QLatin1String(field));
    if (!canSubmit() || !m_env.api)
        return;
    QJsonObject body { { QStringLiteral("name"), m_fields.name.trimmed() } };
    // The phone is sent only when adding, never on a change.
    if (!changing())
        body.insert(QStringLiteral("phone"), m_fields.phone.trimmed());
    if (!m_fields.email.trimmed().isEmpty())
        body.insert(QStringLiteral("email"), m_fields.email.trimmed());
    // An empty password is left out of the body entirely.
    if (!m_fields.password.isEmpty())
        body.insert(QStringLiteral("password"), m_fields.password);
    // The role id is sent only when the index names a loaded role.
    if (m_roleIndex >= 0 && m_roleIndex < m_roles.rows().size())
        body.insert(QStringLiteral("roleId"), m_roles.rows().at(m_roleIndex).role.id);
    // The owner works across the shop (showBranch is off for them); everyone else is held
    // to the branch picked here.
    if (showBranch() && m_branchIndex >= 0 && m_branchIndex < m_env.branches->branches().size())
        body.insert(QStringLiteral("branchId"), m_env.branches->branches().at(m_branchIndex).value(u"id").toString());
    m_busy = true;
    emit changed();
    // Name and mode are captured now, because the form's fields and editing id can change before
    // the reply arrives.
    const QString name = m_fields.name.trimmed();
    const bool adding = !changing();
    auto done = [this, name, adding](const CloudResult& result) {
        m_busy = false;
        if (!result.ok()) {
            toastError(CloudApi::message(*result.failure,
                adding ? QStringLiteral("Could not add this person") : QStringLiteral("Could not update this person")));
            emit changed();
            return;
        }
        // The service's answer is written to the device before the reload, so the local read
        // already holds it.
        keepPeople(QJsonArray { result.value.toObject() });
        toastSuccess(adding ? QStringLiteral("Added \"%1\"").arg(name) : QStringLiteral("Changes saved"));
        closeForm();
        reload();
        // Roles reload too, because their member counts come from the service.
        loadRoles();
    };
    if (adding)
        m_env.api->post(QStringLiteral("/businesses/me/users"), body, this, done);
    else
        m_env.api->patch(QStringLiteral("/businesses/me/users/") + m_editingId, body, this, done);
}

QString TeamPage::removeQuestion() const
{
    for (const MemberRow& m : m_members.rows())
        if (m.id == m_removingId)
            return QStringLiteral("Remove \"%1\"?").arg(m.name);
    return {};
}

void TeamPage::askRemove(int row)
{
    // The owner can never be picked for removal, and rows out of range are ignored.
    if (row < 0 || row >= m_members.rows().size() || m_members.rows().at(row).isOwner)
        return;
    m_removingId = m_members.rows().at(row).id;
    emit changed();
}

void TeamPage::cancelRemove()
{
    m_removingId.clear();
    emit changed();
}

void TeamPage::forgetOnDevice(const QString& userId)
{
    if (m_env.deviceSessions)
        m_env.deviceSessions->forget(userId);
}

void TeamPage::confirmRemove()
{
    if (m_removingId.isEmpty() || !m_env.api)
        return;
    // The id is captured so the reply acts on the person asked about, whatever m_removingId holds
    // by then.
    const QString id = m_removingId;
    m_busy = true;
    emit changed();
    m_env.api->del(QStringLiteral("/businesses/me/users/") + id, this, [this, id](const CloudResult& result) {
        m_busy = false;
        m_removingId.clear();
        if (!result.ok()) {
            toastError(CloudApi::message(*result.failure, QStringLiteral("Could not remove this person")));
            emit changed();
            return;
        }
        // The person is forgotten by the device sessions only after the service has agreed to the
        // removal.
        forgetOnDevice(id);
        toastSuccess(QStringLiteral("Removed from your team"));
        reload();
        loadRoles();
    });
}

// ---- Roles ----------------------------------------------------------------------------

void TeamPage::showRoles(const QJsonArray& roles)
{
    QList<RoleRow> rows;
    for (const QJsonValue& v : roles) {
        RoleRow r;
        r.role = access::Role::fromJson(v.toObject());
        r.members = v.toObject().value(u"memberCount").toInt();
        r.summary = roleSummary(r.role.permissions, r.role.maxDiscountPercent, r.members);
        const RoleDraft d(r.role.permissions);
        // The share of all grantable permissions, rounded. For example, 7 of 20 grants gives
        // qRound(35.0) = 35.
        r.sharePercent = qRound(100.0 * d.grantCount() / RoleDraft::grantTotal());
        for (const QString& group : kGroups)
            if (d.groupOn(group) > 0)
                r.chips << QStringLiteral("%1 %2/%3").arg(group).arg(d.groupOn(group)).arg(RoleDraft::groupSize(group));
        rows << r;
    }
    m_roles.reset(rows);
    emit changed();
}

void TeamPage::loadRoles()
{
    const QString business = businessId();
    bool shownCopy = false;
    if (m_env.storage && !business.isEmpty()) {
        // A stored copy shows at once, before the service answers.
        if (const auto saved = m_env.storage->get(rolesKey(business))) {
            showRoles(QJsonDocument::fromJson(saved->toUtf8()).array());
            shownCopy = true;
        }
    }
    if (!m_env.api) {
        m_rolesMessage = shownCopy ? QString() : QStringLiteral("Could not load your roles");
        emit changed();
        return;
    }
    if (!shownCopy)
        m_rolesMessage = QStringLiteral("Fetching your roles, please wait...");
    emit changed();
    m_env.api->get(QStringLiteral("/businesses/me/roles"), this, [this, business, shownCopy](const CloudResult& result) {
        if (!result.ok()) {
            // With a copy on screen, a failure only marks the roles offline and shows no message.
            // Without a copy, the failure's message shows instead.
            m_rolesOffline = shownCopy;
            m_rolesMessage = shownCopy ? QString() : CloudApi::message(*result.failure, QStringLiteral("Could not load your roles"));
            emit changed();
            return;
        }
        m_rolesOffline = false;
        m_rolesMessage.clear();
        const QJsonArray roles = result.value.toArray();
        // The reply is stored as compact JSON under the business captured when the request began.
        if (m_env.storage && !business.isEmpty())
            m_env.storage->set(rolesKey(business), QString::fromUtf8(QJsonDocument(roles).toJson(QJsonDocument::Compact)));
        showRoles(roles);
        // Role names in the list follow the roles just read.
        loadLocalPeople();
    });
}

QString TeamPage::editorTitle() const
{
    return m_editingRoleId.isEmpty() ? QStringLiteral("New role") : QStringLiteral("Edit %1").arg(m_roleName);
}

void TeamPage::setRoleName(const QString& v)
{
    m_roleName = v;
    emit changed();
}

void TeamPage::setRoleLimit(const QString& v)
{
    m_roleLimit = v;
    emit changed();
}

QString TeamPage::roleNameError() const
{
    if (m_roleName.trimmed().isEmpty())
        return QStringLiteral("Give the role a name.");
    // The 40-character limit is measured after trimming.
    if (m_roleName.trimmed().size() > 40)
        return QStringLiteral("A role name can have at most 40 characters.");
    return {};
}

QString TeamPage::roleLimitError() const
{
    // A blank limit means no limit and is accepted. Anything else must pass
    // access::isValidMaxDiscountPercent.
    if (m_roleLimit.trimmed().isEmpty() || access::isValidMaxDiscountPercent(m_roleLimit.trimmed()))
        return {};
    return QStringLiteral("A percentage from 0 to 100, or blank for no limit.");
}

QString TeamPage::grantsLine() const
{
    if (m_draft.grantCount() == 0)
        return QStringLiteral("Nothing turned on yet.");
    return QStringLiteral("%1 of %2 permissions turned on").arg(m_draft.grantCount()).arg(RoleDraft::grantTotal());
}

void TeamPage::openNewRole()
{
    m_editorOpen = true;
    m_editingRoleId.clear();
    m_editingRolePreset.clear();
    m_roleName.clear();
    m_roleLimit.clear();
    // A new role starts with exactly these three grants turned on.
    m_draft = RoleDraft({ QStringLiteral("sales.sell"), QStringLiteral("shifts.use"), QStringLiteral("sales.bargain") });
    m_permissions.setDraft(&m_draft);
    emit changed();
}

void TeamPage::openRole(int row, bool copy)
{
    if (row < 0 || row >= m_roles.rows().size())
        return;
    const access::Role& role = m_roles.rows().at(row).role;
    m_editorOpen = true;
    // A copy carries no id or preset, so saving it creates a new, deletable role. "Cashier"
    // becomes "Cashier copy".
    m_editingRoleId = copy ? QString() : role.id;
    m_editingRolePreset = copy ? QString() : role.preset;
    m_roleName = copy ? role.name + QStringLiteral(" copy") : role.name;
    m_roleLimit = role.maxDiscountPercent.value_or(QString());
    m_draft = RoleDraft(role.permissions);
    m_permissions.setDraft(&m_draft);
    emit changed();
}

void TeamPage::closeRole()
{
    m_editorOpen = false;
    emit changed();
}

void TeamPage::setPermission(const QString& key, bool on)
{
    m_draft.set(key, on);
    // Set again after each toggle, so the model resets and redraws every row's on, blocked and
    // group count.
    m_permissions.setDraft(&m_draft);
    emit changed();
}

void TeamPage::setGroup(const QString& group, bool on)
{
    m_draft.setGroup(group, on);
    m_permissions.setDraft(&m_draft);
    emit changed();
}

void TeamPage::saveRole()
{
    if (!canSaveRole() || !m_env.api)
        return;
    const QString name = m_roleName.trimmed();
    const QJsonObject body { { QStringLiteral("name"), name },
        { QStringLiteral("permissions"), QJsonArray::fromStringList(m_draft.permissions()) },
        { QStringLiteral("maxDiscountPercent"),
            m_roleLimit.trimmed().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_roleLimit.trimmed()) } };
    m_busy = true;
    emit changed();
    auto done = [this, name](const CloudResult& result) {
        m_busy = false;
        if (!result.ok()) {
            toastError(CloudApi::message(*result.failure, QStringLiteral("Could not save this role")));
            emit changed();
            return;
        }
        toastSuccess(QStringLiteral("Saved \"%1\"").arg(name));
        m_editorOpen = false;
        loadRoles();
    };
    // With no role id the role is created; otherwise the existing role is updated.
    if (m_editingRoleId.isEmpty())
        m_env.api->post(QStringLiteral("/businesses/me/roles"), body, this, done);
    else
        m_env.api->patch(QStringLiteral("/businesses/me/roles/") + m_editingRoleId, body, this, done);
}

void TeamPage::deleteRole(int row)
{
    if (row < 0 || row >= m_roles.rows().size() || !m_env.api)
        return;
    // The role is copied, so its id and name survive a roles reload before the reply arrives.
    const access::Role role = m_roles.rows().at(row).role;
    m_busy = true;
    emit changed();
    m_env.api->del(QStringLiteral("/businesses/me/roles/") + role.id, this, [this, role](const CloudResult& result) {
        m_busy = false;
        if (!result.ok()) {
            toastError(CloudApi::message(*result.failure, QStringLiteral("Could not delete this role")));
            emit changed();
            return;
        }
        toastSuccess(QStringLiteral("Deleted \"%1\"").arg(role.name));
        // The reload refreshes both the list and the stored copy, so the deleted role disappears
        // from both.
        loadRoles();
    });
}

} // namespace vq::staff
