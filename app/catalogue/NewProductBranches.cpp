/*
 * A list model behind the new-product form's per-branch section: the opening stock count typed for
 * each branch, and optional per-branch prices. Branches are listed only while adding and only when
 * the shop has several. Each row keeps its count text and an optional price draft. Only one row's
 * prices are edited at a time, through the shared editor, and its live draft is read through
 * draftOf until donePrices writes it back to the row. At save time, openingStock and branchPrices
 * supply the inputs, while countsValid and priceProblem say whether they can be used.
 */
#include "NewProductBranches.h"

#include "ActiveBranch.h"
#include "AuthStore.h"
#include "ProductRules.h"
#include "ScreenSupport.h"
#include "Units.h"

#include <QRegularExpression>

namespace vq::catalogue {

namespace {

    // 1 to 9 digits with up to 2 decimals: a count of at least 0.
    std::optional<Decimal> countOf(const QString& text)
    {
        // The text is trimmed first. "12", "0.5" and "3.25" pass. "-1", ".5", "1." and "1.234"
        // fail, as does any text longer than nine whole digits.
        static const QRegularExpression shape(QStringLiteral("^\\d{1,9}(\\.\\d{1,2})?$"));
        const QString t = text.trimmed();
        if (!shape.match(t).hasMatch())
            return std::nullopt;
        return Decimal::parse(t);
    }

} // namespace

NewProductBranches::NewProductBranches(const CatalogueEnv& env, QObject* parent)
    : QAbstractListModel(parent)
    , m_env(env)
{
    // The shell loads the branches from the service after the device's copy: a form
    // opened before that answer gets the new list, keeping what was typed.
    if (m_env.branch)
        connect(m_env.branch, &ActiveBranch::changed, this, [this] {
            // Branch changes are ignored unless a new product is being added.
            if (!m_adding)
                return;
            // Closes the open editor first so that its draft is saved into its row. listBranches
            // then carries that draft over to the rebuilt row by branch id.
            donePrices();
            beginResetModel();
            listBranches();
            endResetModel();
            emit changed();
            emit countsChanged();
        });
    connect(&m_editor, &BranchPriceEditor::changed, this, [this] {
        // Only the row being edited needs its price summary and problem roles refreshed.
        if (m_editingRow >= 0)
            emit dataChanged(index(m_editingRow), index(m_editingRow), { PriceSummaryRole, PriceProblemRole });
        emit changed();
    });
}

void NewProductBranches::start(bool adding)
{
    // Saves any open price draft before the list is rebuilt. The searches and the fill-all text
    // start empty.
    donePrices();
    beginResetModel();
    m_adding = adding;
    m_stockSearch.clear();
    m_priceSearch.clear();
    m_sameForAll.clear();
    listBranches();
    endResetModel();
    emit changed();
    emit countsChanged();
}

void NewProductBranches::listBranches()
{
    // What was typed for a branch stays with it when the list is loaded again.
    QHash<QString, Branch> before;
    // Keyed by branch id. A branch missing from the new list loses what was typed for it.
    for (const Branch& b : std::as_const(m_branches))
        before.insert(b.id, b);
    m_branches.clear();
    // Outside adding, or with a single branch, the list stays empty, which also hides both the
    // stock and the price sections.
    if (m_adding && m_env.branch && m_env.branch->severalBranches()) {
        const std::optional<QString> here = m_env.branch->branchBeingRead();
        // The branch list is kept main branch first, then by name.
        for (const QJsonObject& b : m_env.branch->branches()) {
            Branch branch;
            branch.id = b.value(u"id").toString();
            branch.name = b.value(u"name").toString();
            branch.isMain = b.value(u"isDefault").toBool();
            // Marks the branch the device is currently reading, if any.
            branch.here = here && *here == branch.id;
            if (const auto kept = before.constFind(branch.id); kept != before.cend()) {
                branch.count = kept->count;
                branch.prices = kept->prices;
            }
            m_branches.append(branch);
        }
    }
}

void NewProductBranches::setShopPrices(const ShopPrices& shop)
{
    m_shop = shop;
    if (m_editingRow >= 0)
        m_editor.setShop(shop);
    if (!m_branches.isEmpty())
        emit dataChanged(index(0), index(int(m_branches.size()) - 1), { PriceSummaryRole, PriceProblemRole });
    emit changed();
}

bool NewProductBranches::stockShown() const
{
    // Needs more than one row, plus the active branch's permission to choose.
    return m_adding && m_branches.size() > 1 && m_env.branch && m_env.branch->mayChoose();
}

bool NewProductBranches::pricesShown() const
{
    const ShopInfo shop = shopInfo(m_env.auth);
    // Per-branch prices also need a cloud shop and the products.branchPrices permission.
    return m_adding && m_branches.size() > 1 && shop.cloud && shop.can(m_env.auth, u"products.branchPrices");
}

void NewProductBranches::setStockSearch(const QString& text)
{
    m_stockSearch = text;
    rowsChanged();
}

void NewProductBranches::setPriceSearch(const QString& text)
{
    m_priceSearch = text;
    rowsChanged();
}

bool NewProductBranches::matches(const Branch& branch, const QString& search) const
{
    // When searching is off, every branch matches. Otherwise the test is a case-insensitive
    // substring match on the trimmed search.
    return !searchable() || branch.name.contains(search.trimmed(), Qt::CaseInsensitive);
}

QString NewProductBranches::noMatch(const QString& search) const
{
    // A blank search says nothing. The message appears only when no branch at all matches.
    if (!searchable() || search.trimmed().isEmpty())
        return {};
    for (const Branch& b : m_branches)
        if (matches(b, search))
            return {};
    return QStringLiteral("No branch called \"%1\"").arg(search.trimmed());
}

void NewProductBranches::setSameForAll(const QString& text)
{
    m_sameForAll = text;
    emit changed();
}

bool NewProductBranches::canFill() const
{
    // The fill-all text must be a valid count as countOf defines it.
    return !m_sameForAll.trimmed().isEmpty() && countOf(m_sameForAll).has_value();
}

void NewProductBranches::fillEvery()
{
    if (!canFill())
        return;
    // Every row is filled, including rows hidden by the current search.
    for (Branch& b : m_branches)
        b.count = m_sameForAll.trimmed();
    rowsChanged();
    emit countsChanged();
}

void NewProductBranches::clearAll()
{
    for (Branch& b : m_branches)
        b.count.clear();
    rowsChanged();
    emit countsChanged();
}

void NewProductBranches::setCount(int row, const QString& text)
{
    // Unchanged text returns early so that no signals fire.
    if (row < 0 || row >= m_branches.size() || m_branches[row].count == text)
        return;
    m_branches[row].count = text;
    emit dataChanged(index(row), index(row), { CountRole, CountErrorRole });
    emit changed();
    emit countsChanged();
}

Decimal NewProductBranches::total() const
{
    // Only valid, positive counts are added. For example, "2.5", "3" and "x" give a total of 5.5.
    Decimal sum;
    for (const Branch& b : m_branches)
        if (const auto count = countOf(b.count); count && count->isPositive())
            sum += *count;
    return sum.rounded(2);
}

QString NewProductBranches::stockSummary() const
{
    // A branch counts as stocked only with a positive count, while the "of N" part counts every
    // listed branch.
    int stocked = 0;
    for (const Branch& b : m_branches)
        if (const auto count = countOf(b.count); count && count->isPositive())
            ++stocked;
    const Decimal sum = total();
    return QStringLiteral("Total %1 %2, at %3 of %4 branches")
        .arg(sum.toShortString(), unitWordFor(Unit::Piece, sum == Decimal(1)))
        .arg(stocked)
        .arg(m_branches.size());
}

bool NewProductBranches::canClear() const
{
    // Rows holding only zeros or invalid text leave nothing to clear.
    return total().isPositive();
}

bool NewProductBranches::countsValid() const
{
    for (const Branch& b : m_branches)
        if (!b.count.trimmed().isEmpty() && !countOf(b.count))
            return false;
    return true;
}

QList<OpeningStock> NewProductBranches::openingStock() const
{
    QList<OpeningStock> out;
    for (const Branch& b : m_branches)
        out.append({ b.id, countOf(b.count).value_or(Decimal()).rounded(2) });
    return out;
}

std::optional<BranchPriceDraft> NewProductBranches::draftOf(int row) const
{
    // The row's stored prices are stale while it is being edited, so the editor's live draft is
    // used instead.
    if (row == m_editingRow)
        return m_editor.draft();
    return m_branches[row].prices;
}

QString NewProductBranches::priceCounter() const
{
    int own = 0;
    for (int i = 0; i < m_branches.size(); ++i)
        if (const auto draft = draftOf(i); draft && BranchPriceEditor::setsSomething(draft->price()))
            ++own;
    return QStringLiteral("%1 of %2 with %3 own")
        .arg(own)
        .arg(m_branches.size())
        .arg(own == 1 ? QStringLiteral("its") : QStringLiteral("their"));
}

void NewProductBranches::editPrices(int row)
{
    if (row < 0 || row >= m_branches.size())
        return;
    // Closes and saves any other row's editor before opening this one.
    donePrices();
    m_editingRow = row;
    m_editor.start(m_branches[row].prices.value_or(BranchPriceDraft {}), m_shop);
    rowsChanged();
}

void NewProductBranches::donePrices()
{
    if (m_editingRow < 0)
        return;
    const BranchPriceDraft draft = m_editor.draft();
    // A draft with a problem is kept, so the save can say what to fix.
    const bool keep = !draft.problem(m_shop).isEmpty() || BranchPriceEditor::setsSomething(draft.price());
    m_branches[m_editingRow].prices = keep ? std::optional<BranchPriceDraft>(draft) : std::nullopt;
    m_editingRow = -1;
    rowsChanged();
}

void NewProductBranches::useShopPrices(int row)
{
    if (row < 0 || row >= m_branches.size())
        return;
    // Closes the editor on this row without saving its draft back.
    if (row == m_editingRow)
        m_editingRow = -1;
    m_branches[row].prices.reset();
    rowsChanged();
}

QString NewProductBranches::priceProblem() const
{
    // Reports the first problem in row order. An unnamed branch is called "a branch".
    for (int i = 0; i < m_branches.size(); ++i) {
        const auto draft = draftOf(i);
        if (!draft)
            continue;
        if (const QString problem = draft->problem(m_shop); !problem.isEmpty()) {
            const QString name = m_branches[i].name.isEmpty() ? QStringLiteral("a branch") : m_branches[i].name;
            return QStringLiteral("Fix the prices at %1 first: %2").arg(name, problem);
        }
    }
    return {};
}

QList<BranchPriceInput> NewProductBranches::branchPrices() const
{
    QList<BranchPriceInput> out;
    for (int i = 0; i < m_branches.size(); ++i)
        if (const auto draft = draftOf(i); draft && BranchPriceEditor::setsSomething(draft->price()))
            out.append(BranchPriceEditor::inputOf(m_branches[i].id, draft->price()));
    return out;
}

void NewProductBranches::rowsChanged()
{
    // Refreshes all roles on all rows, then signals the change once.
    if (!m_branches.isEmpty())
        emit dataChanged(index(0), index(int(m_branches.size()) - 1));
    emit changed();
}

int NewProductBranches::rowCount(const QModelIndex& parent) const
{
    // A flat list, so child indexes have no rows.
    return parent.isValid() ? 0 : int(m_branches.size());
}

QVariant NewProductBranches::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_branches.size())
        return {};
    const Branch& b = m_branches[index.row()];
    switch (role) {
    case NameRole:
        return b.name;
    case StockTagsRole: {
        QStringList tags;
        if (b.isMain)
            tags << QStringLiteral("Main");
        if (b.here)
            tags << QStringLiteral("You are here");
        // Both tags are joined with a middle dot when a branch is main and also being read.
        return tags.join(QStringLiteral(" · "));
    }
    case PriceTagsRole:
        // Each tag starts with its own separator so the text can follow the branch name directly.
        return QString((b.isMain ? QStringLiteral(" · main") : QString())
            + (b.here ? QStringLiteral(" · you are here") : QString()));
    case CountRole:
        return b.count;
    case CountErrorRole:
        // Uses the same rule as countsValid, so the row error and the save check agree.
        return !b.count.trimmed().isEmpty() && !countOf(b.count) ? QStringLiteral("Enter 0 or more") : QString();
    case InStockSearchRole:
        return matches(b, m_stockSearch);
    case InPriceSearchRole:
        return matches(b, m_priceSearch);
    case PriceSummaryRole: {
        const auto draft = draftOf(index.row());
        return BranchPriceEditor::summaryOf(draft ? draft->price() : QJsonObject {});
    }
    case PriceProblemRole: {
        const auto draft = draftOf(index.row());
        return draft ? draft->problem(m_shop) : QString();
    }
    case HasOwnPricesRole: {
        const auto draft = draftOf(index.row());
        return draft && BranchPriceEditor::setsSomething(draft->price());
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> NewProductBranches::roleNames() const
{
    return { { NameRole, "name" }, { StockTagsRole, "stockTags" }, { PriceTagsRole, "priceTags" },
        { CountRole, "count" }, { CountErrorRole, "countError" }, { InStockSearchRole, "inStockSearch" },
        { InPriceSearchRole, "inPriceSearch" }, { PriceSummaryRole, "priceSummary" },
        { PriceProblemRole, "priceProblem" }, { HasOwnPricesRole, "hasOwnPrices" } };
}

} // namespace vq::catalogue
