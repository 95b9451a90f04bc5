/*
 * ReportPage drives a report screen. It holds the chosen period and reloads when the range or the
 * active branch changes. It reads the signed-in session for permissions and for the business to
 * read. The picker index and the custom from/to keys hold what the picker shows, while m_period
 * changes only once a custom range passes its checks. Failures tagged with a generation that
 * current() no longer accepts are dropped, and CSV downloads end in a toast whether they succeed
 * or fail.
 */
#include "ReportPage.h"

#include "Access.h"
#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CsvWriter.h"
#include "Downloads.h"
#include "Money.h"
#include "Router.h"
#include "Session.h"
#include "Toasts.h"

#include <QDir>
#include <QSaveFile>

namespace vq::reports {

QString money(const Decimal& amount)
{
    return formatMoney(amount);
}

ReportPage::ReportPage(ReportsEnv env, Range initial, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
    , m_period(ReportPeriod::of(initial))
    , m_pickerIndex(int(initial))
{
    // A new active branch changes what branchBeingRead returns, so the figures are read again.
    if (m_env.branch)
        connect(m_env.branch, &catalogue::ActiveBranch::changed, this, [this] { reload(); });
}

QStringList ReportPage::rangeLabels() const
{
    return { QStringLiteral("Today"), QStringLiteral("This week"), QStringLiteral("This month"),
        QStringLiteral("Custom") };
}

QString ReportPage::customHint() const
{
    return QStringLiteral("Up to %1 days.").arg(kMaxCustomDays);
}

QString ReportPage::todayKey() const
{
    return dayKey(shopDate(now()));
}

void ReportPage::chooseRange(int index)
{
    // Picker indices are the Range values, Custom the last; any other index is ignored.
    if (index < 0 || index > int(Range::Custom))
        return;
    const Range range = Range(index);
    if (range != Range::Custom) {
        m_period = ReportPeriod::of(range);
        m_pickerIndex = index;
        m_customMessage.clear();
        emit periodChanged();
        reload();
        return;
    }
    // The first time Custom is chosen with no dates, it starts as the last seven days ending
    // today: today.addDays(-6) through today, for example the 4th through the 10th.
    if (m_customFrom.isEmpty() || m_customTo.isEmpty()) {
        const QDate today = shopDate(now());
        m_customFrom = dayKey(today.addDays(-6));
        m_customTo = dayKey(today);
    }
    setCustomRange(m_customFrom, m_customTo);
}

void ReportPage::setCustomRange(const QString& from, const QString& to)
{
    m_pickerIndex = int(Range::Custom);
    m_customFrom = from.trimmed();
    m_customTo = to.trimmed();
    // An empty sentence from checkCustomRange means the range is accepted.
    m_customMessage = checkCustomRange(m_customFrom, m_customTo).value_or(QString());
    // No date after today: a day not yet begun has no sales to read.
    if (m_customMessage.isEmpty() && (m_customTo > todayKey() || m_customFrom > todayKey()))
        m_customMessage = QStringLiteral("Pick dates up to today");
    if (!m_customMessage.isEmpty()) {
        // The picker shows the sentence; the report keeps the period it had.
        emit periodChanged();
        return;
    }
    // Only here does the report's period change, and only then is it reloaded.
    m_period = ReportPeriod::custom(*parseDayKey(m_customFrom), *parseDayKey(m_customTo));
    emit periodChanged();
    reload();
}

void ReportPage::navigate(const QString& path)
{
    if (m_env.router)
        m_env.router->navigate(path);
}

const Session* ReportPage::session() const
{
    if (!m_env.auth || !m_env.auth->session())
        return nullptr;
    return &*m_env.auth->session();
}

bool ReportPage::can(QStringView permission) const
{
    const Session* s = session();
    if (!s)
        return false;
    // The decision rests on the access that the role and the session's own access give together;
    // without a session nothing is allowed.
    const access::Access effective = access::effectiveAccess(s->userRole(), s->access);
    return access::can(&effective, permission);
}

std::optional<QString> ReportPage::branchBeingRead() const
{
    return m_env.branch ? m_env.branch->branchBeingRead() : std::nullopt;
}

LocalFirstShop ReportPage::shop(const QStringList& entities) const
{
    const Session* s = session();
    LocalFirstShop out;
    out.database = m_env.database;
    out.businessId = s ? s->businessId() : QString();
    // The shop is read locally when the session is a local shop or when there is no API to ask.
    out.localShop = s && (s->isLocalShop() || !m_env.api);
    out.entities = entities;
    out.now = now();
    return out;
}

void ReportPage::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

void ReportPage::setError(const QString& error)
{
    m_error = error;
    emit changed();
}

StaffRequest ReportPage::staffRequest(const Session& session, int page) const
{
    StaffRequest request;
    request.businessId = session.businessId();
    request.period = m_period;
    request.branchId = branchBeingRead();
    // A user without reports.view gets a staff request limited to their own sales.
    if (!can(u"reports.view"))
        request.onlyCashierId = session.userId();
    request.page = page;
    request.pageSize = kStaffPageSize;
    return request;
}

std::function<void(const QString&)> ReportPage::failure(int generation, QString fallback)
{
    // A load whose generation is no longer current drops its error, so a slow earlier request
    // cannot overwrite a newer one. An empty error falls back to the given sentence, shown both on
    // the page and as a toast.
    return [this, generation, fallback = std::move(fallback)](const QString& error) {
        if (!current(generation))
            return;
        const QString sentence = error.isEmpty() ? fallback : error;
        setLoading(false);
        setError(sentence);
        toastError(sentence);
    };
}

void ReportPage::toastError(const QString& error)
{
    if (m_env.toasts && !error.isEmpty())
        m_env.toasts->error(error);
}

void ReportPage::saveCsv(const QString& fileName, const QList<QStringList>& rows)
{
    QDir folder(m_env.downloadFolder);
    // An empty folder setting or a folder that cannot be created gives the same message.
    if (m_env.downloadFolder.isEmpty() || !folder.mkpath(QStringLiteral("."))) {
        toastError(QStringLiteral("Could not save the file. Check that your Downloads folder exists."));
        return;
    }
    const QString name = freeDownloadName(folder, fileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no half-written CSV.
    QSaveFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(csv::bytes(rows)) < 0 || !file.commit()) {
        toastError(QStringLiteral("Could not save the file. Check that your Downloads folder exists."));
        return;
    }
    if (m_env.toasts)
        m_env.toasts->success(QStringLiteral("Saved %1 in your Downloads folder").arg(name));
}

} // namespace vq::reports
