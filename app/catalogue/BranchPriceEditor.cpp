/*
 * Edits one product's own prices for a branch against the shop's prices. BranchPriceDraft holds
 * the text of each box: of() turns a stored price object into text, problem() checks it, and
 * price() turns it back into the JSON to send, where an empty box becomes null to mean the shop's
 * value. BranchPriceEditor keeps a draft's fields and a BulkPriceRows model whose selling price
 * follows the branch's box or, when that is empty, the shop's. start() or setShop() must run
 * before the shop texts and the bulk checks mean anything. The static helpers summarise or convert
 * a stored price object without an editor.
 */
#include "BranchPriceEditor.h"

#include "Money.h"
#include "ProductRules.h"
#include "Units.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace vq::catalogue {

namespace {

    // 1 to 9 digits with up to 2 decimals.
    bool isAmount(const QString& text)
    {
        // Example: "42", "42.5" and "123456789.99" match; "42.", ".5" and "1,000" do not.
        // Surrounding spaces are trimmed before matching.
        static const QRegularExpression shape(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,2})?$"));
        return shape.match(text.trimmed()).hasMatch();
    }

    QJsonValue amountOrNull(const QString& text)
    {
        const QString t = text.trimmed();
        // Example: " 42.5 " becomes "42.50"; an empty box becomes null.
        return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Decimal::fromString(t).toFixed(2));
    }

    QString plainOf(const QJsonValue& v)
    {
        // A null or missing price gives an empty box, which stands for the shop's value.
        return v.isString() ? Decimal::fromString(v.toString()).toFixed(2) : QString();
    }

    QString moneyOf(const QJsonValue& v)
    {
        return formatMoney(Decimal::fromString(v.toString()));
    }

    std::optional<Decimal> typedOr(const QString& text, std::optional<Decimal> fallback)
    {
        // An empty box takes the shop's value, so the checks compare what would really apply at
        // this branch.
        return text.trimmed().isEmpty() ? fallback : std::optional<Decimal>(Decimal::fromString(text.trimmed()));
    }

    std::optional<Decimal> amountOf(const QJsonValue& v)
    {
        return v.isString() ? std::optional<Decimal>(Decimal::fromString(v.toString())) : std::nullopt;
    }

} // namespace

BranchPriceEditor::BranchPriceEditor(QObject* parent)
    : QObject(parent)
    , m_bulk(this)
{
    // Row edits inside the bulk model reach QML through the editor's one changed signal.
    connect(&m_bulk, &BulkPriceRows::rowsChanged, this, &BranchPriceEditor::changed);
}

BranchPriceDraft BranchPriceDraft::of(const QJsonObject& price)
{
    BranchPriceDraft draft;
    draft.selling = plainOf(price.value(u"sellingPrice"));
    draft.lowest = plainOf(price.value(u"lowestPrice"));
    draft.cost = plainOf(price.value(u"costPrice"));
    // True for an empty array too: an empty array means this branch has no bulk prices, while null
    // means it uses the shop's.
    draft.ownTiers = price.value(u"priceTiers").isArray();
    for (const PriceTier& tier : normalisePriceTiers(price.value(u"priceTiers")))
        draft.tiers.append({ tier.minQuantity.toShortString(), tier.unitPrice.toFixed(2) });
    return draft;
}

QString BranchPriceDraft::problem(const ShopPrices& shop) const
{
    const struct {
        const QString& text;
        const char* words;
    } fields[] = { { selling, "selling price" }, { cost, "cost price" }, { lowest, "lowest price" } };
    // The shape of each box is checked before any comparison. Example: selling "abc" gives the
    // message naming the selling price.
    for (const auto& f : fields)
        if (!f.text.trimmed().isEmpty() && !isAmount(f.text))
            return QStringLiteral("Enter the %1 as an amount, for example 42.00, or leave it empty for the shop's.")
                .arg(QLatin1String(f.words));
    // Example: lowest "50" with an empty selling box and a shop selling price of 42 is rejected,
    // since 42 applies here.
    const auto sellingHere = typedOr(selling, shop.selling);
    const auto lowestHere = typedOr(lowest, shop.lowest);
    if (sellingHere && lowestHere && *lowestHere > *sellingHere)
        return QStringLiteral("The lowest price cannot be more than the selling price here.");
    // Bulk prices here are checked against this branch's selling price.
    if (ownTiers)
        for (const BulkPriceRows::Row& row : tiers)
            if (const QString problem = BulkPriceRows::problemOf(row, sellingHere->toFixed(2)); !problem.isEmpty())
                return QStringLiteral("Bulk prices: ") + problem;
    return {};
}

QJsonObject BranchPriceDraft::price() const
{
    // Null means the shop's bulk prices; only with own tiers is a list sent, and it may be empty.
    QJsonValue tierList = QJsonValue::Null;
    if (ownTiers) {
        QList<PriceTierText> rows;
        for (const BulkPriceRows::Row& row : tiers)
            rows.append({ row.minQuantity.trimmed(), row.unitPrice.trimmed() });
        tierList = priceTiersToJson(normalisePriceTiers(rows));
    }
    return { { "sellingPrice", amountOrNull(selling) }, { "lowestPrice", amountOrNull(lowest) },
        { "costPrice", amountOrNull(cost) }, { "priceTiers", tierList } };
}

void BranchPriceEditor::start(const QJsonObject& price, const ShopPrices& shop)
{
    start(BranchPriceDraft::of(price), shop);
}

void BranchPriceEditor::start(const BranchPriceDraft& draft, const ShopPrices& shop)
{
    m_shop = shop;
    m_selling = draft.selling;
    m_lowest = draft.lowest;
    m_cost = draft.cost;
    m_ownTiers = draft.ownTiers;
    m_bulk.setRows(draft.tiers);
    // Runs after m_selling and the rows are set, so the bulk rows are checked against the new
    // selling price.
    followSelling();
    emit changed();
}

BranchPriceDraft BranchPriceEditor::draft() const
{
    return { m_selling, m_lowest, m_cost, m_ownTiers, m_bulk.rows() };
}

void BranchPriceEditor::setShop(const ShopPrices& shop)
{
    m_shop = shop;
    followSelling();
    emit changed();
}

void BranchPriceEditor::followSelling()
{
    // Example: an empty box with a shop price of 42 gives "42.00"; a box of " 40 " gives "40".
    m_bulk.setSellingPrice(m_selling.trimmed().isEmpty() ? m_shop.selling.toFixed(2) : m_selling.trimmed());
}

QString BranchPriceEditor::intro() const
{
    return QStringLiteral("Leave a box empty to use the shop's price for it. Prices are for one %1.")
        .arg(unitWords(m_shop.unit).one);
}

void BranchPriceEditor::setSellingPrice(const QString& text)
{
    m_selling = text;
    followSelling();
    emit changed();
}

void BranchPriceEditor::setLowestPrice(const QString& text)
{
    m_lowest = text;
    emit changed();
}

void BranchPriceEditor::setCostPrice(const QString& text)
{
    m_cost = text;
    emit changed();
}

bool BranchPriceEditor::showLowest() const
{
    // The lowest-price box is offered only when the shop has a lowest price or the branch already
    // typed one.
    return m_shop.lowest || !m_lowest.trimmed().isEmpty();
}

QString BranchPriceEditor::shopSelling() const
{
    return QStringLiteral("Shop: %1").arg(formatMoney(m_shop.selling));
}

QString BranchPriceEditor::shopLowest() const
{
    return m_shop.lowest ? QStringLiteral("Shop: %1").arg(formatMoney(*m_shop.lowest)) : QStringLiteral("Shop: none");
}

QString BranchPriceEditor::shopCost() const
{
    return QStringLiteral("Shop: %1").arg(formatMoney(m_shop.cost));
}

void BranchPriceEditor::setOwnTiers(bool own)
{
    if (own == m_ownTiers)
        return;
    m_ownTiers = own;
    // Turning own bulk prices on with no rows copies the shop's tiers as a start; rows already
    // there, even from an earlier switch, are kept.
    if (own && m_bulk.rows().isEmpty()) {
        QList<BulkPriceRows::Row> rows;
        for (const PriceTier& tier : m_shop.tiers)
            rows.append({ tier.minQuantity.toShortString(), tier.unitPrice.toFixed(2) });
        m_bulk.setRows(rows);
    }
    emit changed();
}

QString BranchPriceEditor::shopTiersText() const
{
    if (m_shop.tiers.isEmpty())
        return QStringLiteral("The shop has none.");
    QStringList parts;
    for (const PriceTier& tier : m_shop.tiers)
        parts << QStringLiteral("%1 from %2").arg(formatMoney(tier.unitPrice), tier.minQuantity.toShortString());
    return QStringLiteral("The shop's: %1").arg(parts.join(QStringLiteral(", ")));
}

QString BranchPriceEditor::bulkText() const
{
    return QStringLiteral("This branch sells for less from these quantities on, for example ₵42 each from 12 %1.")
        .arg(unitWords(m_shop.unit).many);
}

QString BranchPriceEditor::bulkRowUnitText() const
{
    return QStringLiteral("%1 or more, ₵").arg(unitWords(m_shop.unit).many);
}

bool BranchPriceEditor::canAddBulkPrice() const
{
    // kMaxPriceTiers caps how many bulk rows this branch may hold.
    return m_bulk.rows().size() < kMaxPriceTiers;
}

bool BranchPriceEditor::setsSomething(const QJsonObject& price)
{
    // Any one set field counts; a price object of nulls only means the branch uses all the shop's
    // prices.
    return price.value(u"sellingPrice").isString() || price.value(u"lowestPrice").isString()
        || price.value(u"costPrice").isString() || price.value(u"priceTiers").isArray();
}

QString BranchPriceEditor::summaryOf(const QJsonObject& p)
{
    QStringList parts;
    if (p.value(u"sellingPrice").isString())
        parts << QStringLiteral("sells at %1").arg(moneyOf(p.value(u"sellingPrice")));
    if (p.value(u"priceTiers").isArray())
        parts << (p.value(u"priceTiers").toArray().isEmpty() ? QStringLiteral("no bulk prices")
                                                             : QStringLiteral("its own bulk prices"));
    if (p.value(u"lowestPrice").isString())
        parts << QStringLiteral("lowest %1").arg(moneyOf(p.value(u"lowestPrice")));
    if (p.value(u"costPrice").isString())
        parts << QStringLiteral("cost %1").arg(moneyOf(p.value(u"costPrice")));
    if (parts.isEmpty())
        return QStringLiteral("Uses the shop's prices");
    QString text = parts.join(QStringLiteral(" · "));
    // The first part starts lower case, so its first letter is raised for the summary; parts is
    // not empty here.
    text[0] = text[0].toUpper();
    return text;
}

BranchPriceInput BranchPriceEditor::inputOf(const QString& branchId, const QJsonObject& price)
{
    BranchPriceInput in;
    in.branchId = branchId;
    in.sellingPrice = amountOf(price.value(u"sellingPrice"));
    in.costPrice = amountOf(price.value(u"costPrice"));
    in.lowestPrice = amountOf(price.value(u"lowestPrice"));
    // Without an array the tiers are left unset, so the input keeps the shop's bulk prices.
    if (price.value(u"priceTiers").isArray())
        in.priceTiers = normalisePriceTiers(price.value(u"priceTiers"));
    return in;
}

} // namespace vq::catalogue
