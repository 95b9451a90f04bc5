/*
 * Backs the activity log page. It works out the time window and filters, then either asks the
 * service for one page of entries, or, for a local shop or when there is no service client, reads
 * the device's own log and merges it with every service page. The results feed a row model that
 * QML displays. Each reload takes a new generation number, and every asynchronous answer checks
 * it, so a late reply to an older request is dropped. Changing any filter returns to page 1. The
 * people list is read from the device first and replaced by the service's list when that answers.
 */
#include "ActivityLogPage.h"

#include "ActivityRecorder.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "DateTime.h"
#include "LocalDatabase.h"
#include "ReportsApi.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace vq::staff {

namespace {

    const QString kCloudOffline = QStringLiteral("The activity log needs an internet connection.");
    const QString kCouldNotLoad = QStringLiteral("Could not load the activity log");
    const QString kDeviceOnly = QStringLiteral(
        "Showing what this device recorded. Changes to roles and the team show once you are online.");

    bool newerFirst(const QJsonObject& a, const QJsonObject& b)
    {
        // Timestamps are compared as text, latest first. Ties fall back to id in descending order
        // so equal times keep a fixed order across reloads.
        const QString at = a.value(u"createdAt").toString();
        const QString bt = b.value(u"createdAt").toString();
        if (at != bt)
            return at > bt;
        return a.value(u"id").toString() > b.value(u"id").toString();
    }

    QString shownTime(const QJsonObject& entry)
    {
        const auto when = datetime::parseIso(entry.value(u"createdAt").toString());
        // Text that does not parse as a date is shown as it came.
        return when ? datetime::formatDateTime(*when) : entry.value(u"createdAt").toString();
    }

} // namespace

QList<QJsonObject> mergeActivity(const QList<QJsonObject>& device, const QList<QJsonObject>& service)
{
    QList<QJsonObject> all;
    QSet<QString> seen;
    // Service entries are taken first, so when an id appears in both lists the service's copy is
    // kept and the device's is dropped.
    for (const QList<QJsonObject>* list : { &service, &device })
        for (const QJsonObject& entry : *list)
            if (!seen.contains(entry.value(u"id").toString())) {
                seen.insert(entry.value(u"id").toString());
                all.append(entry);
            }
    // A stable sort keeps the incoming order of entries the comparison ranks equal.
    std::stable_sort(all.begin(), all.end(), newerFirst);
    return all;
}

QVariant ActivityRows::data(const QModelIndex& index, int role) const
{
    // Rows past the end, and any role not listed below, give an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QJsonObject& e = m_rows.at(index.row());
    const QString approver = e.value(u"approvedByName").toString();
    const QString approved = approver.isEmpty() ? QString() : QStringLiteral("Approved by ") + approver;
    const QString kind = activity::actionLabel(e.value(u"action").toString());
    switch (role) {
    case WhenRole:
        return shownTime(e);
    case ActorRole:
        return e.value(u"actorName").toString();
    case ApprovedRole:
        return approved;
    case SummaryRole:
        return e.value(u"summary").toString();
    case KindRole:
        return kind;
    case FlaggedRole:
        return e.value(u"flagged").toBool();
    // Joins the kind, the time and, when present, the approver with " · ".
    case MetaRole:
        return kind + QStringLiteral(" · ") + shownTime(e)
            + (approved.isEmpty() ? QString() : QStringLiteral(" · ") + approved);
    }
    return {};
}

QHash<int, QByteArray> ActivityRows::roleNames() const
{
    return { { WhenRole, "when" }, { ActorRole, "actor" }, { ApprovedRole, "approved" }, { SummaryRole, "summary" },
        { KindRole, "kind" }, { FlaggedRole, "flagged" }, { MetaRole, "meta" } };
}

void ActivityRows::reset(QList<QJsonObject> rows)
{
    // Resets the whole model, so attached views rebuild all their rows.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Takes its environments from the process-wide contexts, using empty ones when a context is not
// set.
ActivityLogPage::ActivityLogPage(QObject* parent)
    : ActivityLogPage(reports::ReportsContext::instance() ? reports::ReportsContext::instance()->env() : reports::ReportsEnv {},
        StaffContext::instance() ? StaffContext::instance()->env() : StaffEnv {}, parent)
{
}

ActivityLogPage::ActivityLogPage(reports::ReportsEnv reportsEnv, StaffEnv staffEnv, QObject* parent)
    : ReportPage(std::move(reportsEnv), reports::Range::Month, parent)
    , m_staff(std::move(staffEnv))
{
    // Changes this device just pushed may have left entries on the service.
    if (auto* staff = StaffContext::instance())
        connect(staff, &StaffContext::changesPushed, this, &ActivityLogPage::reload);
    // Both run at construction, so the page starts loading as soon as it is created.
    loadPeople();
    reload();
}

QString ActivityLogPage::headline() const
{
    QString range = reports::rangeLabel(period());
    // Upper-cases the first letter so the range reads as the start of a sentence.
    if (!range.isEmpty())
        range[0] = range[0].toUpper();
    return range + QStringLiteral(": voids, returns, price and stock changes, and changes to roles and the team.");
}

QStringList ActivityLogPage::people() const
{
    // Index 0 is "Everyone", so person index i selects m_people[i - 1]; kinds() uses the same
    // scheme with "Everything".
    QStringList out { QStringLiteral("Everyone") };
    for (const auto& person : m_people)
        out.append(person.second);
    return out;
}

QStringList ActivityLogPage::kinds() const
{
    QStringList out { QStringLiteral("Everything") };
    for (const activity::ActionInfo& info : activity::actions())
        out.append(info.label);
    return out;
}

void ActivityLogPage::setPersonIndex(int index)
{
    // The upper bound is inclusive because of the leading "Everyone" entry. Choosing the index
    // already set does nothing, which avoids a reload.
    if (index < 0 || index > m_people.size() || index == m_personIndex)
        return;
    m_personIndex = index;
    filtersChanged();
}

void ActivityLogPage::setKindIndex(int index)
{
    if (index < 0 || index > activity::actions().size() || index == m_kindIndex)
        return;
    m_kindIndex = index;
    filtersChanged();
}

void ActivityLogPage::setFlaggedOnly(bool on)
{
    if (on == m_flaggedOnly)
        return;
    m_flaggedOnly = on;
    filtersChanged();
}

void ActivityLogPage::filtersChanged()
{
    // Goes back to the first page, since the old page number may not exist under the new filters.
    m_page = 1;
    reload();
}

QString ActivityLogPage::message() const
{
    if (loading())
        return QStringLiteral("Loading the activity log, please wait...");
    if (!errorText().isEmpty())
        return errorText();
    if (m_entries.rowCount() == 0)
        return QStringLiteral("Nothing recorded for these filters.");
    return {};
}

int ActivityLogPage::pageCount() const
{
    // Ceiling division with a floor of 1: a total of 0 still gives one page, and 51 entries at 25
    // a page give 3.
    return std::max(1, (m_total + kPageSize - 1) / kPageSize);
}

QString ActivityLogPage::pageLabel() const
{
    return QStringLiteral("Page %1 of %2").arg(m_page).arg(pageCount());
}

void ActivityLogPage::nextPage()
{
    if (m_page >= pageCount())
        return;
    ++m_page;
    reload();
}

void ActivityLogPage::previousPage()
{
    if (m_page <= 1)
        return;
    --m_page;
    reload();
}

ActivityLogPage::Filter ActivityLogPage::filter() const
{
    Filter f;
    const reports::TimeWindow window = reports::windowOf(period(), now());
    f.fromIso = window.fromText();
    f.toIso = window.toText();
    // An index of 0 leaves that filter unset.
    if (m_personIndex > 0)
        f.actorId = m_people.at(m_personIndex - 1).first;
    if (m_kindIndex > 0)
        f.action = activity::actions().at(m_kindIndex - 1).action;
    f.flaggedOnly = m_flaggedOnly;
    return f;
}

CloudQuery ActivityLogPage::query(int page, int pageSize) const
{
    // Paging is always sent; actor, action and the flagged flag are sent only when set.
    CloudQuery q = reports::ReportsApi::periodQuery(period(), std::nullopt);
    q.addQueryItem(QStringLiteral("page"), QString::number(page));
    q.addQueryItem(QStringLiteral("pageSize"), QString::number(pageSize));
    const Filter f = filter();
    if (f.actorId)
        q.addQueryItem(QStringLiteral("actorId"), *f.actorId);
    if (f.action)
        q.addQueryItem(QStringLiteral("action"), *f.action);
    if (f.flaggedOnly)
        q.addQueryItem(QStringLiteral("flaggedOnly"), QStringLiteral("true"));
    return q;
}

void ActivityLogPage::loadPeople()
{
    const Session* s = session();
    // Without a session the people list stays unchanged.
    if (!s)
        return;
    const QString businessId = s->businessId();
    // Device users not marked removed, sorted by name; run first so the list fills without waiting
    // for the service.
    const auto fromDevice = [this, businessId] {
        m_people.clear();
        if (m_staff.database)
            for (const QJsonObject& user : m_staff.database->forBusiness(businessId).all(Table::Users))
                if (!user.value(u"removed").toBool())
                    m_people.append({ user.value(u"id").toString(), user.value(u"name").toString() });
        std::sort(m_people.begin(), m_people.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        emit changed();
    };
    fromDevice();
    if (!m_staff.api)
        return;
    CloudQuery q;
    q.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    q.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));
    m_staff.api->get(QStringLiteral("/businesses/me/users"), q, this, [this](const CloudResult& result) {
        // A failed or empty answer keeps the device list.
        if (!result.ok())
            return;
        const QJsonValue value = result.value;
        const QJsonArray people = value.isArray() ? value.toArray() : value.toObject().value(u"items").toArray();
        if (people.isEmpty())
            return;
        // The chosen person stays chosen when the list is replaced.
        const QString chosen = m_personIndex > 0 ? m_people.value(m_personIndex - 1).first : QString();
        m_people.clear();
        for (const QJsonValue& person : people)
            m_people.append({ person.toObject().value(u"id").toString(), person.toObject().value(u"name").toString() });
        // If the chosen person is not in the new list, the choice falls back to "Everyone".
        m_personIndex = 0;
        for (int i = 0; i < m_people.size(); ++i)
            if (m_people.at(i).first == chosen)
                m_personIndex = i + 1;
        emit changed();
    });
}

void ActivityLogPage::reload()
{
    const int generation = nextGeneration();
    const Session* s = session();
    if (!s) {
        // With no session an empty list is shown, which also ends any loading state.
        show(generation, {}, 0, {});
        return;
    }
    setError({});
    setLoading(true);
    // Without a service client even a cloud shop is read from the device.
    if (s->isLocalShop() || !m_staff.api)
        readLocalShop(generation);
    else
        readCloudShop(generation);
}

void ActivityLogPage::readCloudShop(int generation)
{
    m_staff.api->get(QStringLiteral("/businesses/me/activity"), query(m_page, kPageSize), this,
        [this, generation](const CloudResult& result) {
            if (!current(generation))
                return;
            if (!result.ok()) {
                const CloudFailure& failure = *result.failure;
                setLoading(false);
                m_entries.reset({});
                // A status of 0 is taken to mean the service could not be reached; any other
                // failure uses the service's own message. The rows are cleared so stale entries do
                // not stay under an error.
                setError(failure.status == 0 ? kCloudOffline : CloudApi::message(failure, kCouldNotLoad));
                return;
            }
            const QJsonObject answer = result.value.toObject();
            QList<QJsonObject> rows;
            for (const QJsonValue& item : answer.value(u"items").toArray())
                rows.append(item.toObject());
            show(generation, rows, answer.value(u"total").toInt(), {});
        });
}

void ActivityLogPage::readLocalShop(int generation)
{
    const Session* s = session();
    QList<QJsonObject> device;
    if (m_staff.database) {
        const Filter f = filter();
        activity::ActivityQuery q;
        q.businessId = s->businessId();
        q.from = f.fromIso;
        q.to = f.toIso;
        q.actorId = f.actorId;
        q.action = f.action;
        q.flaggedOnly = f.flaggedOnly;
        try {
            // If the device's log cannot be read, the error is shown and no service pages are
            // fetched.
            device = activity::ActivityRecorder(*m_staff.database).query(q);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not read the device's activity log:" << error.what();
            setLoading(false);
            setError(kCouldNotLoad);
            return;
        }
    }
    if (!m_staff.api) {
        // Without a service client the device entries are all there is, so a note says so.
        show(generation, device, int(device.size()), kDeviceOnly);
        return;
    }
    fetchServicePage(generation, 1, {}, device);
}

void ActivityLogPage::fetchServicePage(int generation, int page, QList<QJsonObject> gathered, QList<QJsonObject> device)
{
    // Gathers the service's entries a page at a time, moving both lists into each callback;
    // mutable lets them be moved on into the next request.
    m_staff.api->get(QStringLiteral("/businesses/me/activity"), query(page, kServicePageSize), this,
        [this, generation, page, gathered = std::move(gathered), device = std::move(device)](
            const CloudResult& result) mutable {
            if (!current(generation))
                return;
            if (!result.ok()) {
                // A failure on any page discards the pages gathered so far and shows only the
                // device entries.
                show(generation, device, int(device.size()), kDeviceOnly);
                return;
            }
            const QJsonObject answer = result.value.toObject();
            const QJsonArray items = answer.value(u"items").toArray();
            for (const QJsonValue& item : items)
                gathered.append(item.toObject());
            const int total = answer.value(u"total").toInt();
            // Fetching stops when a page comes back short or the gathered count reaches the
            // service's total.
            if (items.size() == kServicePageSize && gathered.size() < total) {
                fetchServicePage(generation, page + 1, std::move(gathered), std::move(device));
                return;
            }
            const QList<QJsonObject> merged = mergeActivity(device, gathered);
            show(generation, merged, int(merged.size()), {});
        });
}

void ActivityLogPage::show(int generation, const QList<QJsonObject>& rows, int total, const QString& note)
{
    if (!current(generation))
        return;
    // Whole-list mode uses the same test as reload, so the slice below applies exactly when the
    // rows hold every entry.
    const bool wholeList = session() && (session()->isLocalShop() || !m_staff.api);
    m_total = total;
    m_note = note;
    // Pulls the page back when the total has shrunk since the last load.
    if (m_page > pageCount())
        m_page = pageCount();
    // A local shop holds the whole merged list: the page is cut from it here.
    m_entries.reset(wholeList ? rows.mid((m_page - 1) * kPageSize, kPageSize) : rows);
    setLoading(false);
    emit changed();
}

} // namespace vq::staff
