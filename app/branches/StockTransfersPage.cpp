/*
 * Lists stock transfers between branches and drives the form that makes one. reload fetches the
 * first 100 products for the product chooser and the transfers for the list. From, To and the
 * product are indexes into lists rebuilt from the active branch's branches and from m_products. In
 * the To and product lists, index 0 is the "Choose…" entry. formChanged clears the pending
 * transfer id whenever the form changes, and move reuses that id, so a retry after a lost answer
 * is the same transfer only if nothing was edited. m_stockAsk and ServiceRows' generation both
 * drop late answers.
 */
#include "StockTransfersPage.h"

#include "ActiveBranch.h"
#include "CloudApi.h"
#include "DateTime.h"
#include "ProductRules.h"
#include "Router.h"
#include "Toasts.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

namespace vq::branches {

using catalogue::Product;

namespace {
    // Shown when the online check reports offline; no request is sent then.
    const QString kOffline = QStringLiteral("Moving stock needs an internet connection. Nothing was moved.");
    // No answer came: the service may have moved the stock before the line dropped. The
    // same id goes with the next press, so the service never moves it twice.
    const QString kNoAnswer = QStringLiteral("No answer came back, so the stock may have moved. Pressing Move stock "
                                             "again is safe: it never moves the same stock twice.");
} // namespace

StockTransfersPage::StockTransfersPage(QObject* parent)
    : StockTransfersPage(programEnv(), parent)
{
}

StockTransfersPage::StockTransfersPage(const catalogue::CatalogueEnv& env, QObject* parent)
    : ServiceRows({ { WhenRole, "when" }, { ProductRole, "product" }, { RouteRole, "route" },
                      { QuantityRole, "quantity" }, { ReasonRole, "reason" } },
        parent)
    , m_env(env)
{
    if (m_env.branch)
        connect(m_env.branch, &catalogue::ActiveBranch::changed, this, [this] {
            // When the active branch changes, From goes back to its default (-1) and To back to
            // "Choose a branch", because the old indexes point into a branch list that may have
            // changed.
            m_fromIndex = -1;
            m_toIndex = 0;
            formChanged();
        });
    reload();
}

QVariant StockTransfersPage::roleData(const QJsonObject& transfer, int role) const
{
    // Every role call rebuilds the whole description, parsing the date and the quantity again.
    const QJsonObject shown = describe(transfer);
    switch (role) {
    case WhenRole:
        return shown.value("when").toString();
    case ProductRole:
        return shown.value("product").toString();
    case RouteRole:
        return shown.value("route").toString();
    case QuantityRole:
        return shown.value("quantity").toString();
    case ReasonRole:
        return shown.value("reason").toString();
    default:
        return {};
    }
}

QJsonObject StockTransfersPage::describe(const QJsonObject& t) const
{
    const auto when = datetime::parseIso(t.value("createdAt").toString());
    // An unknown unit name falls back to Piece.
    const auto unit = catalogue::unitFromName(t.value("unit").toString()).value_or(catalogue::Unit::Piece);
    const Decimal quantity = Decimal::fromString(t.value("quantity").toString());
    const QString reason = t.value("reason").toString();
    return QJsonObject { { "when", when ? datetime::formatDateTime(*when) : QString() },
        { "product", t.value("productName").toString() },
        { "route", t.value("fromBranchName").toString() + QStringLiteral(" → ") + t.value("toBranchName").toString() },
        { "quantity", quantity.toShortString() + u' ' + catalogue::unitWordFor(unit, quantity == Decimal(1)) },
        { "reason", reason.isEmpty() ? QStringLiteral("—") : reason } };
}

void StockTransfersPage::reload()
{
    // Fewer than two branches loads nothing, and the list stays empty.
    if (!m_env.api || !enoughBranches())
        return;
    // A failure of the products is left quiet: the list simply offers none.
    CloudQuery page;
    page.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    // Only the first page of 100 is asked for, so a shop with more products offers only those.
    page.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));
    m_env.api->get(QStringLiteral("/products"), page, this, [this](const CloudResult& result) {
        if (!result.ok())
            return;
        m_products.clear();
        for (const QJsonValue& item : result.value.toObject().value("items").toArray()) {
            Product p = Product::fromJson(item.toObject());
            // Products for which isSet() is true are left out of the choices.
            if (!p.isSet())
                m_products.append(p);
        }
        // Each products answer resets the choice to "Choose a product".
        m_productIndex = 0;
        formChanged();
    });
    loadRows(*m_env.api, QStringLiteral("/stock-movements/transfers"), {}, QStringLiteral("Could not load transfers"),
        [](const CloudFailure& failure) {
            // Status 0 (no answer) gets the connection sentence; any other failure falls back to
            // the service's message or the fallback.
            return failure.status == 0 ? QStringLiteral("Moving stock between branches needs an internet connection.")
                                       : QString();
        });
}

bool StockTransfersPage::enoughBranches() const
{
    return m_env.branch && m_env.branch->branches().size() >= 2;
}

QList<StockTransfersPage::Option> StockTransfersPage::branchOptions() const
{
    QList<Option> out;
    if (!m_env.branch)
        return out;
    for (const QJsonObject& b : m_env.branch->branches())
        out.append({ b.value("id").toString(), b.value("name").toString() });
    return out;
}

bool StockTransfersPage::fromFixed() const
{
    // A pinned active branch fixes From.
    return m_env.branch && m_env.branch->pinned();
}

std::optional<QString> StockTransfersPage::fromId() const
{
    // Someone held to a branch moves out of their own (or the main one) only.
    if (fromFixed())
        return m_env.branch->activeBranchId();
    const QList<Option> options = branchOptions();
    if (options.isEmpty())
        return std::nullopt;
    // An m_fromIndex of -1 means nothing has been chosen yet.
    if (m_fromIndex >= 0 && m_fromIndex < options.size())
        return options[m_fromIndex].id;
    // Until one is chosen: the active branch, else the first.
    if (m_env.branch)
        if (const auto active = m_env.branch->activeBranchId())
            return *active;
    // With branches A, B and C, no choice made and B active, From is B; with no active branch it
    // is A.
    return options.first().id;
}

int StockTransfersPage::fromIndex() const
{
    const auto id = fromId();
    const QList<Option> options = branchOptions();
    // When From is fixed, only one name is listed, so its index is 0; an id not found among the
    // options also gives 0.
    for (qsizetype i = 0; id && i < options.size(); ++i)
        if (options[i].id == *id)
            return fromFixed() ? 0 : int(i);
    return 0;
}

QStringList StockTransfersPage::fromNames() const
{
    QStringList out;
    if (fromFixed()) {
        const auto id = fromId();
        out << (id ? m_env.branch->nameOf(*id) : QString());
        return out;
    }
    for (const Option& o : branchOptions())
        out << o.name;
    return out;
}

void StockTransfersPage::setFromIndex(int index)
{
    const QList<Option> options = branchOptions();
    if (fromFixed() || index < 0 || index >= options.size())
        return;
    // To is read before From changes, because toOptions depends on From.
    const auto before = toId();
    m_fromIndex = index;
    // Choosing as From the branch chosen as To clears To.
    m_toIndex = 0;
    const QList<Option> to = toOptions();
    // With From A and To C (To list B, C, index 2), choosing From B gives the To list A, C, and C
    // lands at index 2; choosing From C finds no C there, so To goes back to 0.
    for (qsizetype i = 0; before && i < to.size(); ++i)
        if (to[i].id == *before)
            m_toIndex = int(i) + 1;
    formChanged();
}

QList<StockTransfersPage::Option> StockTransfersPage::toOptions() const
{
    QList<Option> out;
    const auto from = fromId();
    for (const Option& o : branchOptions())
        if (!from || o.id != *from)
            out.append(o);
    return out;
}

QStringList StockTransfersPage::toNames() const
{
    QStringList out { QStringLiteral("Choose a branch") };
    for (const Option& o : toOptions())
        out << o.name;
    return out;
}

std::optional<QString> StockTransfersPage::toId() const
{
    const QList<Option> options = toOptions();
    // Index 0 is the placeholder, so the options are counted from 1.
    if (m_toIndex <= 0 || m_toIndex > options.size())
        return std::nullopt;
    return options[m_toIndex - 1].id;
}

void StockTransfersPage::setToIndex(int index)
{
    // With n options the valid indexes are 0 to n inclusive, 0 being "Choose a branch".
    if (index == m_toIndex || index < 0 || index > toOptions().size())
        return;
    m_toIndex = index;
    formChanged();
}

QStringList StockTransfersPage::productNames() const
{
    QStringList out { QStringLiteral("Choose a product") };
    for (const Product& p : m_products)
        out << p.name;
    return out;
}

const Product* StockTransfersPage::chosenProduct() const
{
    if (m_productIndex <= 0 || m_productIndex > m_products.size())
        return nullptr;
    // The product index is offset by 1 for the "Choose a product" entry.
    return &m_products[m_productIndex - 1];
}

void StockTransfersPage::setProductIndex(int index)
{
    if (index == m_productIndex || index < 0 || index > m_products.size())
        return;
    m_productIndex = index;
    // The old product's stock line is cleared so it does not show while the new one loads.
    m_stockLine.clear();
    formChanged();
    loadStockOfProduct();
}

QString StockTransfersPage::unitWords(const Product& product, const Decimal& quantity) const
{
    return catalogue::unitWordFor(product.unit, quantity == Decimal(1));
}

void StockTransfersPage::loadStockOfProduct()
{
    const Product* product = chosenProduct();
    if (!product || !m_env.api)
        return;
    // A later choice raises the counter, which marks earlier answers as stale.
    const int ask = ++m_stockAsk;
    // The product is copied so the callback does not point into m_products, which a products
    // answer replaces.
    const Product chosen = *product;
    m_env.api->get(
        QStringLiteral("/branches/stock/") + chosen.id, this, [this, ask, chosen](const CloudResult& result) {
            // A failure shows nothing; an answer for an earlier choice is dropped.
            if (ask != m_stockAsk || !result.ok())
                return;
            QStringList parts;
            for (const QJsonValue& v : result.value.toArray()) {
                const QJsonObject row = v.toObject();
                // Kept in pieces, shown in the unit the product sells in.
                const Decimal units = catalogue::stockInSellingUnits(
                    chosen.unit, chosen.unitsPerCase, Decimal::fromString(row.value("quantityInStock").toString()));
                parts << QStringLiteral("%1: %2 %3")
                             .arg(row.value("branchName").toString(), units.toShortString(), unitWords(chosen, units));
            }
            // Each branch gives one "name: quantity unit" part, and the parts are joined with " ·
            // ".
            m_stockLine = parts.join(QStringLiteral(" · "));
            emit changed();
        });
}

std::optional<Decimal> StockTransfersPage::parsedQuantity() const
{
    // Takes 1 to 9 whole digits with an optional fraction: "12.5" matches, while "-1", ".5" and
    // "1,5" do not. The fraction's length is checked by quantityError.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{1,9}(\\.[0-9]+)?$"));
    const QString text = m_quantity.trimmed();
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    return Decimal::fromString(text);
}

void StockTransfersPage::setQuantity(const QString& text)
{
    if (text == m_quantity)
        return;
    m_quantity = text;
    formChanged();
}

QString StockTransfersPage::quantityError() const
{
    // Empty text shows no error, yet canMove stays false because parsedQuantity fails.
    if (m_quantity.trimmed().isEmpty())
        return {};
    const auto q = parsedQuantity();
    if (!q)
        return QStringLiteral("Enter a number of 0 or more.");
    // "1.25" passes, while "1.255" rounds to 1.26, differs, and is refused.
    if (q->rounded(2) != *q)
        return QStringLiteral("Use at most 2 decimals.");
    return {};
}

QString StockTransfersPage::quantityUnit() const
{
    const Product* p = chosenProduct();
    return p ? catalogue::unitWordFor(p->unit, false) : QString();
}

void StockTransfersPage::setReason(const QString& text)
{
    // Text is cut to kReasonLimit before the comparison, so a long paste is kept cut short.
    const QString kept = text.left(kReasonLimit);
    if (kept == m_reason)
        return;
    m_reason = kept;
    formChanged();
}

bool StockTransfersPage::canMove() const
{
    const auto q = parsedQuantity();
    const auto from = fromId();
    const auto to = toId();
    // A quantity of 0 passes quantityError but fails isPositive, so it cannot be moved.
    return !m_moving && chosenProduct() && from && to && *from != *to && q && q->isPositive()
        && quantityError().isEmpty();
}

QString StockTransfersPage::emptyText() const
{
    // Only a finished, error-free load of zero rows shows this text.
    return rows().isEmpty() && !loading() && loadError().isEmpty()
        ? QStringLiteral("No stock has been moved between branches yet.")
        : QString();
}

void StockTransfersPage::formChanged()
{
    // Any edit drops the pending id, so the next press after an edit is a new transfer with a new
    // id.
    m_pendingId.clear();
    emit changed();
}

void StockTransfersPage::move()
{
    if (!canMove() || !m_env.api)
        return;
    // When no online check is provided, the move is simply tried.
    if (m_env.online && !m_env.online()) {
        if (m_env.toasts)
            m_env.toasts->error(kOffline);
        return;
    }
    const Product product = *chosenProduct();
    const QString to = *toId();
    const QString toName = m_env.branch ? m_env.branch->nameOf(to) : QString();
    const Decimal quantity = *parsedQuantity();
    // The id is made once and kept through failures; only formChanged clears it.
    if (m_pendingId.isEmpty())
        m_pendingId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject body { { "id", m_pendingId }, { "productId", product.id }, { "fromBranchId", *fromId() },
        { "toBranchId", to }, { "quantity", quantity.toFixed(2) } };
    if (!m_reason.trimmed().isEmpty())
        body.insert("reason", m_reason.trimmed());
    m_moving = true;
    emit changed();
    m_env.api->post(QStringLiteral("/stock-movements/transfer"), body, this,
        [this, product, toName, quantity](const CloudResult& result) {
            m_moving = false;
            if (!result.ok()) {
                // The form keeps its values and its transfer id.
                const QString sentence = result.failure->status == 0
                    ? kNoAnswer
                    : CloudApi::message(*result.failure, QStringLiteral("Could not move that stock"));
                if (m_env.toasts)
                    m_env.toasts->error(sentence);
                emit changed();
                return;
            }
            const QJsonObject stored = result.value.toObject();
            // A repeat of a move that had happened answers the stored transfer: shown once.
            putFirst(stored);
            m_quantity.clear();
            m_reason.clear();
            // From, To and the product stay chosen, while the cleared pending id gives the next
            // move a fresh one.
            formChanged();
            // Refreshes the per-branch stock line after the move.
            loadStockOfProduct();
            if (m_env.toasts)
                m_env.toasts->success(
                    QStringLiteral("Moved %1 %2 of %3 to %4")
                        .arg(quantity.toShortString(), unitWords(product, quantity), product.name, toName));
        });
}

void StockTransfersPage::navigate(const QString& path)
{
    // Without a router, nothing happens.
    if (m_env.router)
        m_env.router->navigate(path);
}

} // namespace vq::branches
