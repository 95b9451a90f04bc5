/*
 * Keeps every branch of the cloud shop as a list model, closed ones included, together with a form
 * for adding or editing one. openNew or openEdit fill the form's fields, and the setters track
 * what is typed. save posts a new branch or patches the edited one, while toggleOpen and remove
 * act directly on a row. Each success toasts and runs changedOnService, which reloads this list
 * and asks the active branch to load again. A local shop or a missing api leaves the page
 * unloaded.
 */
#include "BranchSettingsPage.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "Toasts.h"

#include <QJsonArray>

namespace vq::branches {

namespace {
    // Blank text is sent as JSON null rather than as an empty string: "   " becomes null, and " 12
    // High St " becomes "12 High St".
    QJsonValue textOrNull(const QString& text)
    {
        const QString t = text.trimmed();
        return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
    }
} // namespace

BranchSettingsPage::BranchSettingsPage(QObject* parent)
    : BranchSettingsPage(programEnv(), parent)
{
}

BranchSettingsPage::BranchSettingsPage(const catalogue::CatalogueEnv& env, QObject* parent)
    : ServiceRows({ { IdRole, "branchId" }, { NameRole, "name" }, { IsMainRole, "isMain" },
                      { IsClosedRole, "isClosed" }, { DetailRole, "detail" } },
        parent)
    , m_env(env)
{
    // Loads at construction; for a local shop reload returns at once.
    reload();
}

bool BranchSettingsPage::localShop() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    // Having no session counts as a local shop, so nothing loads.
    return !session || session->isLocalShop();
}

QVariant BranchSettingsPage::roleData(const QJsonObject& b, int role) const
{
    switch (role) {
    case IdRole:
        return b.value("id").toString();
    case NameRole:
        return b.value("name").toString();
    case IsMainRole:
        return b.value("isDefault").toBool();
    case IsClosedRole:
        // A branch without isActive counts as open (the default is true); only an explicit false
        // marks it closed.
        return !b.value("isActive").toBool(true);
    case DetailRole: {
        // A branch with an empty address and no phone shows "No address"; with address "12 High
        // St" and a phone, the phone follows after " · ".
        QString detail = b.value("address").toString().trimmed();
        if (detail.isEmpty())
            detail = QStringLiteral("No address");
        const QString phone = b.value("phone").toString().trimmed();
        if (!phone.isEmpty())
            detail += QStringLiteral(" · ") + phone;
        return detail;
    }
    default:
        return {};
    }
}

QString BranchSettingsPage::statusText() const
{
    if (loading())
        return QStringLiteral("Loading branches…");
    if (!loadError().isEmpty())
        return loadError();
    // A successful load of zero branches gives "No branches yet."; once rows exist the status is
    // empty.
    return rows().isEmpty() ? QStringLiteral("No branches yet.") : QString();
}

void BranchSettingsPage::reload()
{
    if (localShop() || !m_env.api)
        return;
    CloudQuery query;
    // Closed branches are asked for too, so they can be listed and reopened.
    query.addQueryItem(QStringLiteral("includeClosed"), QStringLiteral("true"));
    loadRows(*m_env.api, QStringLiteral("/branches"), query, QStringLiteral("Could not load branches"));
}

void BranchSettingsPage::openNew()
{
    // An empty m_editingId is what makes save POST and formTitle read "New branch".
    m_editingId.clear();
    m_name.clear();
    m_address.clear();
    m_phone.clear();
    // The untouched name hides "Enter the branch name." until something is typed into it.
    m_nameTouched = false;
    m_formOpen = true;
    emit changed();
}

void BranchSettingsPage::openEdit(int row)
{
    if (row < 0 || row >= rows().size())
        return;
    const QJsonObject& b = rows()[row];
    // The form holds copies of the row's fields, so typing changes nothing in the list until a
    // save succeeds and the list reloads.
    m_editingId = b.value("id").toString();
    m_name = b.value("name").toString();
    m_address = b.value("address").toString();
    m_phone = b.value("phone").toString();
    m_nameTouched = false;
    m_formOpen = true;
    emit changed();
}

void BranchSettingsPage::cancel()
{
    m_formOpen = false;
    emit changed();
}

void BranchSettingsPage::setName(const QString& text)
{
    m_name = text;
    // Any set marks the name touched, even one that leaves the text unchanged.
    m_nameTouched = true;
    emit changed();
}

void BranchSettingsPage::setAddress(const QString& text)
{
    m_address = text;
    emit changed();
}

void BranchSettingsPage::setPhone(const QString& text)
{
    m_phone = text;
    emit changed();
}

QString BranchSettingsPage::nameError() const
{
    // Length is checked on trimmed text and ahead of touched, so an 81-character name errs at
    // once, while 80 characters with spaces around them pass.
    if (m_name.trimmed().size() > kNameLimit)
        return QStringLiteral("A branch name can have at most 80 characters.");
    if (m_nameTouched && m_name.trimmed().isEmpty())
        return QStringLiteral("Enter the branch name.");
    return {};
}

bool BranchSettingsPage::canSave() const
{
    // Emptiness is checked whether touched or not, so a fresh form cannot be saved even though
    // nameError is still empty.
    return !m_saving && !m_name.trimmed().isEmpty() && m_name.trimmed().size() <= kNameLimit;
}

void BranchSettingsPage::save()
{
    if (!canSave() || !m_env.api)
        return;
    const QJsonObject body { { "name", m_name.trimmed() }, { "address", textOrNull(m_address) },
        { "phone", textOrNull(m_phone) } };
    // Captured now, so the toast names the request that was actually sent.
    const bool adding = m_editingId.isEmpty();
    m_saving = true;
    emit changed();
    const auto done = [this, adding](const CloudResult& result) {
        m_saving = false;
        if (result.ok()) {
            // The form closes only on success; a failure leaves it open with what was typed.
            m_formOpen = false;
            toast(true, adding ? QStringLiteral("Branch added") : QStringLiteral("Branch updated"));
            changedOnService();
        } else {
            toast(false, CloudApi::message(*result.failure, QStringLiteral("Could not save this branch")));
        }
        emit changed();
    };
    // A new branch is POSTed to /branches; an edited one is PATCHed at its own id.
    if (adding)
        m_env.api->post(QStringLiteral("/branches"), body, this, done);
    else
        m_env.api->patch(QStringLiteral("/branches/") + m_editingId, body, this, done);
}

void BranchSettingsPage::toggleOpen(int row)
{
    if (row < 0 || row >= rows().size() || !m_env.api)
        return;
    const QJsonObject b = rows()[row];
    if (b.value("isDefault").toBool())
        return; // the main branch is offered no Close
    // A branch missing isActive counts as open, so the press closes it.
    const bool opening = !b.value("isActive").toBool(true);
    const QString name = b.value("name").toString();
    m_env.api->patch(QStringLiteral("/branches/%1/active").arg(b.value("id").toString()),
        QJsonObject { { "isActive", opening } }, this, [this, opening, name](const CloudResult& result) {
            if (!result.ok()) {
                toast(false, CloudApi::message(*result.failure, QStringLiteral("Could not update this branch")));
                return;
            }
            // A failure only toasts; the list is not reloaded.
            toast(true, opening ? QStringLiteral("%1 reopened").arg(name) : QStringLiteral("%1 closed").arg(name));
            changedOnService();
        });
}

void BranchSettingsPage::remove(int row)
{
    if (row < 0 || row >= rows().size() || !m_env.api)
        return;
    const QJsonObject b = rows()[row];
    if (b.value("isDefault").toBool())
        return; // the main branch is offered no Remove
    const QString name = b.value("name").toString();
    // The DELETE is sent straight away; no confirmation step is taken here.
    m_env.api->del(
        QStringLiteral("/branches/") + b.value("id").toString(), this, [this, name](const CloudResult& result) {
            if (!result.ok()) {
                toast(false, CloudApi::message(*result.failure, QStringLiteral("Could not remove this branch")));
                return;
            }
            toast(true, QStringLiteral("%1 removed").arg(name));
            changedOnService();
        });
}

void BranchSettingsPage::changedOnService()
{
    // Reloading this page alone would leave the device's branch list behind, so the active branch
    // loads again too.
    reload();
    // The picker and every branch figure follow the new list.
    if (m_env.branch)
        m_env.branch->load();
}

void BranchSettingsPage::toast(bool ok, const QString& text)
{
    // Without a toasts service, messages are dropped.
    if (!m_env.toasts)
        return;
    if (ok)
        m_env.toasts->success(text);
    else
        m_env.toasts->error(text);
}

} // namespace vq::branches
