/*
 * Drives the stock count screen as a list model. It loads the rows of the current place, keeps the
 * typed counts in a CountSheet saved after each change, shows the rows matching the search and
 * filter, and applies the differences one product at a time. reload rebuilds rows, the id index,
 * the sheet and the filtered view together; refilter and resummarise must follow any change to
 * rows or sheet. Product change notes and branch changes trigger refreshes, and edits, branch
 * reloads and refreshes are held back while m_applying is set, so the queue and the sheet stay in
 * step.
 */
#include "StockCountPage.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "BranchStock.h"
#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "Product.h"
#include "Router.h"
#include "ScreenSlot.h"
#include "ScreenSupport.h"
#include "Session.h"
#include "Toasts.h"
#include "UserError.h"

#include <QDebug>
#include <QJsonArray>

namespace vq::stock {

namespace {

    // Without a running StockContext the page gets an empty env, and reload then finds no rows.
    StockEnv programEnv()
    {
        StockContext* context = StockContext::instance();
        return context ? context->env() : StockEnv {};
    }

    const QString kReadFailed = QStringLiteral("Could not read this shop's products");

    // Singular only for exactly 1; 0 reads "products".
    QString products(int n)
    {
        return n == 1 ? QStringLiteral("product") : QStringLiteral("products");
    }

    // "+6", "−6", "0": counts are pieces, shown as people read numbers.
    QString signedQuantity(const Decimal& value)
    {
        // The negative sign is U+2212, the minus sign, not a hyphen.
        const QString digits = catalogue::quantityForPeople(value.abs());
        if (value.isNegative())
            return QStringLiteral("\u2212") + digits;
        return value.isZero() ? digits : QStringLiteral("+") + digits;
    }

} // namespace

StockCountPage::StockCountPage(QObject* parent)
    : StockCountPage(programEnv(), parent)
{
}

StockCountPage::StockCountPage(const StockEnv& env, QObject* parent)
    : QAbstractListModel(parent)
    , m_env(env)
    , m_store(env.storage)
{
    if (m_env.branch)
        connect(m_env.branch, &catalogue::ActiveBranch::changed, this, [this] {
            // The rows and the stored count belong to one branch.
            if (!m_applying && currentPlace().branchId != m_place.branchId)
                reload();
        });
    // A zero-interval single shot: notes arriving before control returns to the event loop restart
    // it and end in one refresh.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &StockCountPage::refreshFigures);
    m_changeNotes
        = catalogue::ProductChangeNotes::subscribe([this](const QString& businessId, const QStringList& productIds) {
              // Notes for other businesses are ignored.
              if (businessId != m_place.businessId)
                  return;
              // An empty id list means any product may have changed, and refreshFigures then
              // reloads everything.
              if (productIds.isEmpty())
                  m_allChanged = true;
              for (const QString& id : productIds)
                  m_changedIds.insert(id);
              // Never during the writer's transaction, and once for a whole pulled page.
              m_refreshTimer.start();
          });
    reload();
}

StockCountPage::~StockCountPage()
{
    // Unsubscribing keeps the note callback, which captures this, from running after destruction.
    catalogue::ProductChangeNotes::unsubscribe(m_changeNotes);
}

CountPlace StockCountPage::currentPlace() const
{
    CountPlace place;
    // No auth store or no session leaves the business id empty, and reload then loads no rows.
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    if (session)
        place.businessId = session->businessId();
    if (m_env.branch)
        place.branchId = m_env.branch->activeBranchId();
    return place;
}

void StockCountPage::reload()
{
    m_place = currentPlace();
    // A new place closes any open confirmation.
    m_confirmOpen = false;
    QList<CountRow> rows;
    if (m_env.database && !m_place.businessId.isEmpty()) {
        try {
            rows = loadCountRows(*m_env.database, m_place);
        } catch (const std::exception& error) {
            qWarning().noquote() << "Could not read the products for a stock count:" << error.what();
            if (m_env.toasts)
                m_env.toasts->error(kReadFailed);
        }
    }
    m_rows = std::move(rows);
    m_rowById.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowById.insert(m_rows[i].productId, i);
    m_sheet = m_store.load(m_place, [this](const QString& productId) {
        const int at = rowIndexOf(productId);
        // Unknown products get 0 here, but they are erased just after.
        return at < 0 ? Decimal() : m_rows[at].expected;
    });
    // Counts of products no longer on the device have nothing to put right.
    for (auto it = m_sheet.begin(); it != m_sheet.end();)
        it = m_rowById.contains(it.key()) ? std::next(it) : m_sheet.erase(it);
    m_loading = false;
    refilter();
    resummarise();
}

int StockCountPage::rowIndexOf(const QString& productId) const
{
    return m_rowById.value(productId, -1);
}

QModelIndex StockCountPage::modelIndexOfRow(int rowIndex) const
{
    // m_shownAt maps a row index to its position in the filtered list; a hidden row gives an
    // invalid index, so callers emit no dataChanged for it.
    const auto at = m_shownAt.constFind(rowIndex);
    return at == m_shownAt.cend() ? QModelIndex() : index(*at);
}

void StockCountPage::refilter()
{
    // A full reset, since the filtered list may change in any way.
    beginResetModel();
    m_shown = matchingRows(m_rows, m_sheet, m_search, m_filter);
    m_shownAt.clear();
    m_shownAt.reserve(m_shown.size());
    for (int i = 0; i < m_shown.size(); ++i)
        m_shownAt.insert(m_shown[i], i);
    endResetModel();
}

void StockCountPage::resummarise()
{
    m_summary = summarise(m_rows, m_sheet);
    emit changed();
}

void StockCountPage::store()
{
    try {
        m_store.save(m_place, m_sheet);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not keep the stock count on this device:" << error.what();
    }
}

QString StockCountPage::introText() const
{
    QString text = QStringLiteral("Count what is on the shelf");
    // The branch name is added only with several branches and an active one, taken from the branch
    // whose id matches.
    if (m_env.branch && m_env.branch->severalBranches() && m_place.branchId) {
        for (const QJsonObject& branch : m_env.branch->branches())
            if (branch.value(u"id").toString() == *m_place.branchId)
                text += QStringLiteral(" at ") + branch.value(u"name").toString();
    }
    return text
        + QStringLiteral(", then put the stock right in one go. Your count is kept on this device until you apply it.");
}

QString StockCountPage::statusText() const
{
    if (m_loading)
        return QStringLiteral("Getting your products, please wait...");
    if (m_rows.isEmpty())
        return QStringLiteral("Add products first, then count them here.");
    if (m_shown.isEmpty())
        return QStringLiteral("Nothing matches.");
    return {};
}

QString StockCountPage::worthText() const
{
    return formatMoney(m_summary.value);
}

void StockCountPage::setSearch(const QString& text)
{
    // Unchanged text skips the refilter and the signal.
    if (text == m_search)
        return;
    m_search = text;
    refilter();
    emit changed();
}

void StockCountPage::setFilterIndex(int index)
{
    // Indexes outside 0 to 2 go to the nearest filter; the order matches filterLabels and the
    // enum.
    const auto filter = static_cast<CountFilter>(std::clamp(index, 0, 2));
    if (filter == m_filter)
        return;
    m_filter = filter;
    refilter();
    emit changed();
}

QStringList StockCountPage::filterLabels() const
{
    return { QStringLiteral("All"), QStringLiteral("Counted"), QStringLiteral("Different") };
}

void StockCountPage::setCount(const QString& productId, const QString& text)
{
    const int at = rowIndexOf(productId);
    // Unknown products and edits while applying are ignored.
    if (at < 0 || m_applying)
        return;
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        // Clearing a box that held no count changes nothing, so nothing is saved or signalled.
        if (!m_sheet.remove(productId))
            return;
    } else {
        // Typing (or retyping) a count takes the figure the app holds at that moment:
        // the shelf was just looked at.
        m_sheet.insert(productId, CountEntry { typed, m_rows[at].expected });
    }
    // Saved on every change, so the count survives leaving the page.
    store();
    // Only this row is refreshed; the filter is not rerun, so the row stays shown until the next
    // refilter even if it no longer passes Counted or Different.
    const QModelIndex shown = modelIndexOfRow(at);
    if (shown.isValid())
        emit dataChanged(shown, shown);
    resummarise();
}

void StockCountPage::startAgain()
{
    if (m_applying)
        return;
    m_sheet.clear();
    store();
    m_confirmOpen = false;
    refilter();
    resummarise();
}

void StockCountPage::askToApply()
{
    // Nothing counted yet: the request is ignored.
    if (m_applying || m_summary.counted == 0)
        return;
    // Every count matched, so there is nothing to confirm and the sheet is cleared at once.
    if (m_summary.different == 0) {
        if (m_env.toasts)
            m_env.toasts->success(QStringLiteral("Every product counted matches. Nothing to put right."));
        startAgain();
        return;
    }
    // Frozen at ask time for confirmText, even if counts change afterwards.
    m_confirmCount = m_summary.different;
    m_confirmOpen = true;
    emit changed();
}

QString StockCountPage::confirmText() const
{
    return QStringLiteral("Put %1 %2 right to what you counted? Each gets an adjustment with \"Stock count\" as its "
                          "reason.")
        .arg(m_confirmCount)
        .arg(products(m_confirmCount));
}

void StockCountPage::cancelApply()
{
    m_confirmOpen = false;
    emit changed();
}

void StockCountPage::confirmApply()
{
    if (m_applying)
        return;
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    // The session must still belong to the business the rows were loaded for.
    if (!session || session->businessId() != m_place.businessId) {
        if (m_env.toasts)
            m_env.toasts->error(QStringLiteral("Not signed in to a business"));
        return;
    }
    // auth is non-null here, since a session came from it.
    if (!m_env.auth->can(QStringLiteral("stock.count"))) {
        if (m_env.toasts)
            m_env.toasts->error(QStringLiteral("Counting stock is not part of your role"));
        return;
    }
    if (!m_env.database || !m_env.adjustments) {
        if (m_env.toasts)
            m_env.toasts->error(kReadFailed);
        return;
    }
    // The queue follows row order (by name) and holds only valid, non-zero differences.
    m_queue.clear();
    for (const CountRow& row : m_rows) {
        const auto entry = m_sheet.constFind(row.productId);
        if (entry == m_sheet.cend())
            continue;
        const auto diff = difference(*entry);
        if (diff && !diff->isZero())
            m_queue.append(row.productId);
    }
    m_applied = 0;
    m_applying = true;
    emit changed();
    // One product per turn of the event loop: each is its own transaction, and the page
    // shows how far it got in between.
    QTimer::singleShot(0, this, &StockCountPage::applyNext);
}

void StockCountPage::applyNext()
{
    // Reaching the end of the queue is the success path.
    if (m_applied >= m_queue.size()) {
        finishApply(std::nullopt);
        return;
    }
    const QString productId = m_queue[m_applied];
    // Read fresh from the sheet; setCount is blocked while applying, so the text is what was
    // confirmed.
    const CountEntry entry = m_sheet.value(productId);
    const auto diff = difference(entry);
    std::optional<QString> failure;
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    try {
        // The session is checked on every step, so signing out partway stops the run.
        if (!session || session->businessId() != m_place.businessId)
            throw UserError(QStringLiteral("Not signed in to a business"));
        if (diff && !diff->isZero())
            applyOneCount(*m_env.database, *m_env.adjustments, m_place, session->userId(), productId, *diff);
    } catch (const UserError& refusal) {
        // A refusal's own sentence goes into the error toast; any other error gets a generic
        // phrase.
        failure = refusal.sentence();
    } catch (const std::exception& error) {
        qWarning().noquote() << "A stock count correction failed:" << error.what();
        failure = QStringLiteral("something went wrong");
    }
    // The run stops at the first failure: earlier products are already applied, and the failing
    // one and the rest keep their counts.
    if (failure) {
        finishApply(failure);
        return;
    }
    // Put right: what was counted is now what the app holds, so a stop later on leaves
    // this product with no difference and applying again never adds it twice.
    if (auto counted = validCount(entry.counted))
        m_sheet[productId].expectedWhenCounted = *counted;
    store();
    ++m_applied;
    emit changed();
    QTimer::singleShot(0, this, &StockCountPage::applyNext);
}

void StockCountPage::finishApply(const std::optional<QString>& failure)
{
    // Success clears the sheet and its stored copy; a failure keeps the sheet so the remaining
    // products can be applied again.
    m_applying = false;
    m_confirmOpen = false;
    if (!failure) {
        if (m_env.toasts)
            m_env.toasts->success(
                QStringLiteral("Count applied: %1 %2 put right.").arg(m_applied).arg(products(m_applied)));
        m_sheet.clear();
        store();
    } else if (m_env.toasts) {
        m_env.toasts->error(
            QStringLiteral("%1 put right, then stopped: %2. Count that product again.").arg(m_applied).arg(*failure));
    }
    // Notes gathered during the run are dropped, since reload reads everything anew.
    m_changedIds.clear();
    m_allChanged = false;
    m_refreshTimer.stop();
    reload();
}

QString StockCountPage::applyLabel() const
{
    return m_applying ? QStringLiteral("Putting it right…") : QStringLiteral("Yes, put it right");
}

QString StockCountPage::progressText() const
{
    if (!m_applying)
        return {};
    // Example: "3 of 7 put right".
    return QStringLiteral("%1 of %2 put right").arg(m_applied).arg(m_queue.size());
}

void StockCountPage::refreshFigures()
{
    // Applying reloads everything once it ends.
    if (m_applying || !m_env.database)
        return;
    if (m_allChanged) {
        m_allChanged = false;
        m_changedIds.clear();
        reload();
        return;
    }
    // Taking the ids out and clearing them lets notes that arrive meanwhile form a new batch.
    const QSet<QString> ids = std::exchange(m_changedIds, {});
    try {
        const auto figures
            = catalogue::branchQuantities(*m_env.database, m_place.businessId, m_place.branchId.value_or(QString()));
        const auto shop = m_env.database->forBusiness(m_place.businessId);
        bool unknown = false;
        for (const QString& id : ids) {
            const int at = rowIndexOf(id);
            const auto record = shop.get(Table::Products, id);
            // A new or removed product changes the list itself.
            if (at >= 0 && !record)
                unknown = true;
            if (at < 0 && record && !catalogue::Product::fromJson(*record).isSet())
                unknown = true;
            if (at < 0 || !record)
                continue;
            const catalogue::Product p = catalogue::Product::fromJson(*record);
            CountRow& row = m_rows[at];
            // Only the figure shown and the Moved note change; differences still use the figure
            // held when each count was typed.
            row.expected = figures ? figures->value(id, Decimal()) : p.quantityInStock;
            const QModelIndex shown = modelIndexOfRow(at);
            if (shown.isValid())
                emit dataChanged(shown, shown);
        }
        if (unknown) {
            reload();
            return;
        }
    } catch (const std::exception& error) {
        // On a failed read, rows updated before the error keep their new figures.
        qWarning().noquote() << "Could not re-read the counted products:" << error.what();
    }
    resummarise();
}

void StockCountPage::navigate(const QString& path)
{
    if (m_env.router)
        m_env.router->navigate(path);
}

// ---- The table ----------------------------------------------------------------------------

int StockCountPage::rowCount(const QModelIndex& parent) const
{
    // A flat list: no children under any index.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant StockCountPage::data(const QModelIndex& index, int role) const
{
    // Guards against an index beyond the filtered list.
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const CountRow& row = m_rows[m_shown[index.row()]];
    const auto entry = m_sheet.constFind(row.productId);
    const bool typed = entry != m_sheet.cend();
    const auto diff = typed ? difference(*entry) : std::nullopt;
    switch (role) {
    case ProductIdRole:
        return row.productId;
    case NameRole:
        return row.name;
    case CodeRole:
        // The SKU is shown when there is one, otherwise the barcode.
        return row.sku.isEmpty() ? row.barcode : row.sku;
    case ExpectedRole:
        return catalogue::quantityForPeople(row.expected);
    case CountedRole:
        return typed ? entry->counted : QString();
    case DifferenceRole:
        return diff ? signedQuantity(*diff) : QString();
    case DifferenceColourRole:
        if (!diff || diff->isZero())
            return QString();
        // One colour for a shortfall, another for a surplus; zero and invalid counts get none.
        return diff->isNegative() ? QStringLiteral("#dc2626") : QStringLiteral("#16a34a");
    case InvalidRole:
        // Not a count: it is left out of the summary and the apply, and the box says so.
        return typed && !validCount(entry->counted);
    case MovedRole:
        // The difference is taken against the figure seen while counting; say so when the
        // app's figure changed since, so nobody "corrects" the difference by hand.
        if (!diff || !figureMoved(row, *entry))
            return QString();
        return QStringLiteral("Counted when the app said %1")
            .arg(catalogue::quantityForPeople(entry->expectedWhenCounted));
    }
    return {};
}

QHash<int, QByteArray> StockCountPage::roleNames() const
{
    return {
        { ProductIdRole, "productId" },
        { NameRole, "name" },
        { CodeRole, "code" },
        { ExpectedRole, "expected" },
        { CountedRole, "counted" },
        { DifferenceRole, "difference" },
        { DifferenceColourRole, "differenceColour" },
        { MovedRole, "moved" },
        { InvalidRole, "invalid" },
    };
}

} // namespace vq::stock
