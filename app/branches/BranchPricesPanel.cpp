#include "BranchPricesPanel.h"

#include "Access.h"
#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "Toasts.h"
#include "Units.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace vq::branches {

using catalogue::Product;

namespace {
    catalogue::CatalogueEnv programEnv()
    {
        const auto* context = catalogue::CatalogueContext::instance();
        return context ? context->env() : catalogue::CatalogueEnv {};
    }

    bool isAmount(const QString& text)
    {
        static const QRegularExpression shape(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,2})?$"));
        return shape.match(text.trimmed()).hasMatch();
    }

    QJsonValue amountOrNull(const QString& text)
    {
        const QString t = text.trimmed();
        return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Decimal::fromString(t).toFixed(2));
    }

    QString moneyOf(const QJsonValue& v)
    {
        return formatMoney(Decimal::fromString(v.toString()));
    }

    QString plainOf(const QJsonValue& v)
    {
        return v.isString() ? Decimal::fromString(v.toString()).toFixed(2) : QString();
    }
} // namespace

BranchPricesPanel::BranchPricesPanel(QObject* parent)
    : BranchPricesPanel(programEnv(), parent)
{
}

BranchPricesPanel::BranchPricesPanel(const catalogue::CatalogueEnv& env, QObject* parent)
    : QAbstractListModel(parent)
    , m_env(env)
{
}

int BranchPricesPanel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BranchPricesPanel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QJsonObject& row = m_rows[index.row()];
    switch (role) {
    case NameRole:
        return row.value("branchName").toString();
    case IsMainRole:
        return row.value("isDefault").toBool();
    case SummaryRole:
        return summaryOf(row.value("price"));
    case HasOwnRole:
        return summaryOf(row.value("price")) != QStringLiteral("Uses the shop's prices");
    default:
        return {};
    }
}

QHash<int, QByteArray> BranchPricesPanel::roleNames() const
{
    return { { NameRole, "name" }, { IsMainRole, "isMain" }, { SummaryRole, "summary" }, { HasOwnRole, "hasOwn" } };
}

QString BranchPricesPanel::summaryOf(const QJsonValue& value)
{
    const QJsonObject p = value.toObject();
    QStringList parts;
    if (p.value("sellingPrice").isString())
        parts << QStringLiteral("sells at %1").arg(moneyOf(p.value("sellingPrice")));
    if (p.value("priceTiers").isArray())
        parts << (p.value("priceTiers").toArray().isEmpty() ? QStringLiteral("no bulk prices")
                                                            : QStringLiteral("its own bulk prices"));
    if (p.value("lowestPrice").isString())
        parts << QStringLiteral("lowest %1").arg(moneyOf(p.value("lowestPrice")));
    if (p.value("costPrice").isString())
        parts << QStringLiteral("cost %1").arg(moneyOf(p.value("costPrice")));
    if (parts.isEmpty())
        return QStringLiteral("Uses the shop's prices");
    QString text = parts.join(QStringLiteral(" · "));
    text[0] = text[0].toUpper();
    return text;
}

bool BranchPricesPanel::shown() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    return session && !session->isLocalShop() && m_env.branch && m_env.branch->severalBranches();
}

bool BranchPricesPanel::canChange() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    if (!session)
        return false;
    const access::Access a = session->effectiveAccess();
    return access::can(&a, u"products.branchPrices");
}

void BranchPricesPanel::setProductId(const QString& id)
{
    if (id == m_productId)
        return;
    m_productId = id;
    reload();
}

void BranchPricesPanel::reload()
{
    if (m_productId.isEmpty() || !m_env.api || !shown())
        return;
    m_loading = true;
    m_loadError.clear();
    emit changed();
    m_env.api->get(
        QStringLiteral("/products/%1/branch-prices").arg(m_productId), this, [this](const CloudResult& result) {
            m_loading = false;
            if (result.ok()) {
                beginResetModel();
                m_rows.clear();
                for (const QJsonValue& v : result.value.toArray())
                    m_rows.append(v.toObject());
                endResetModel();
            } else {
                m_loadError
                    = CloudApi::message(*result.failure, QStringLiteral("Could not load this product's branch prices"));
            }
            emit changed();
        });
}

QString BranchPricesPanel::statusText() const
{
    if (m_loading)
        return QStringLiteral("Loading the branches…");
    return m_loadError;
}

std::optional<Product> BranchPricesPanel::product() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    if (!m_env.database || !session)
        return std::nullopt;
    const auto record = m_env.database->forBusiness(session->businessId()).get(Table::Products, m_productId);
    if (!record)
        return std::nullopt;
    return Product::fromJson(*record);
}

void BranchPricesPanel::edit(int row)
{
    if (row < 0 || row >= m_rows.size() || !canChange())
        return;
    const QJsonObject price = m_rows[row].value("price").toObject();
    m_editingRow = row;
    m_selling = plainOf(price.value("sellingPrice"));
    m_lowest = plainOf(price.value("lowestPrice"));
    m_cost = plainOf(price.value("costPrice"));
    emit changed();
}

void BranchPricesPanel::closeEditor()
{
    m_editingRow = -1;
    emit changed();
}

void BranchPricesPanel::setSellingPrice(const QString& text)
{
    m_selling = text;
    emit changed();
}

void BranchPricesPanel::setLowestPrice(const QString& text)
{
    m_lowest = text;
    emit changed();
}

void BranchPricesPanel::setCostPrice(const QString& text)
{
    m_cost = text;
    emit changed();
}

QString BranchPricesPanel::editorIntro() const
{
    const auto p = product();
    const QString unit = p ? catalogue::unitWordFor(p->unit, true) : QStringLiteral("piece");
    return QStringLiteral("Leave a box empty to use the shop's price for it. Prices are for one %1.").arg(unit);
}

bool BranchPricesPanel::showLowest() const
{
    const auto p = product();
    return (p && p->lowestPrice) || !m_lowest.trimmed().isEmpty();
}

QString BranchPricesPanel::shopSelling() const
{
    const auto p = product();
    return p ? QStringLiteral("Shop: %1").arg(formatMoney(p->sellingPrice)) : QString();
}

QString BranchPricesPanel::shopLowest() const
{
    const auto p = product();
    return p && p->lowestPrice ? QStringLiteral("Shop: %1").arg(formatMoney(*p->lowestPrice))
                               : QStringLiteral("Shop: none");
}

QString BranchPricesPanel::shopCost() const
{
    const auto p = product();
    return p ? QStringLiteral("Shop: %1").arg(formatMoney(p->costPrice)) : QString();
}

QString BranchPricesPanel::problem() const
{
    const struct {
        const QString& text;
        const char* words;
    } fields[] = { { m_selling, "selling price" }, { m_cost, "cost price" }, { m_lowest, "lowest price" } };
    for (const auto& f : fields)
        if (!f.text.trimmed().isEmpty() && !isAmount(f.text))
            return QStringLiteral("Enter the %1 as an amount, for example 42.00, or leave it empty for the shop's.")
                .arg(QLatin1String(f.words));
    const auto p = product();
    const std::optional<Decimal> selling = !m_selling.trimmed().isEmpty()
        ? std::optional<Decimal>(Decimal::fromString(m_selling.trimmed()))
        : (p ? std::optional<Decimal>(p->sellingPrice) : std::nullopt);
    const std::optional<Decimal> lowest = !m_lowest.trimmed().isEmpty()
        ? std::optional<Decimal>(Decimal::fromString(m_lowest.trimmed()))
        : (p ? p->lowestPrice : std::nullopt);
    if (selling && lowest && *lowest > *selling)
        return QStringLiteral("The lowest price cannot be more than the selling price here.");
    return {};
}

QString BranchPricesPanel::saveLabel() const
{
    if (m_saving)
        return QStringLiteral("Saving…");
    const QString name = m_editingRow >= 0 && m_editingRow < m_rows.size()
        ? m_rows[m_editingRow].value("branchName").toString()
        : QString();
    return QStringLiteral("Save prices for %1").arg(name);
}

void BranchPricesPanel::save()
{
    if (m_editingRow < 0 || m_editingRow >= m_rows.size() || !problem().isEmpty() || m_saving)
        return;
    // Bulk prices are kept as the branch has them; this editor changes the three prices.
    const QJsonObject current = m_rows[m_editingRow].value("price").toObject();
    const QJsonObject body { { "sellingPrice", amountOrNull(m_selling) }, { "lowestPrice", amountOrNull(m_lowest) },
        { "costPrice", amountOrNull(m_cost) },
        { "priceTiers",
            current.value("priceTiers").isArray() ? current.value("priceTiers") : QJsonValue(QJsonValue::Null) } };
    send(m_editingRow, body, QStringLiteral("Branch prices saved"));
}

void BranchPricesPanel::useShopPrices(int row)
{
    if (row < 0 || row >= m_rows.size() || !canChange())
        return;
    const QJsonObject body { { "sellingPrice", QJsonValue::Null }, { "lowestPrice", QJsonValue::Null },
        { "costPrice", QJsonValue::Null }, { "priceTiers", QJsonValue::Null } };
    send(row, body, QStringLiteral("%1 uses the shop's prices again").arg(m_rows[row].value("branchName").toString()));
}

void BranchPricesPanel::send(int row, const QJsonObject& body, const QString& success)
{
    if (!m_env.api)
        return;
    m_saving = true;
    emit changed();
    const QString branchId = m_rows[row].value("branchId").toString();
    m_env.api->put(QStringLiteral("/products/%1/branch-prices/%2").arg(m_productId, branchId), body, this,
        [this, success](const CloudResult& result) {
            m_saving = false;
            if (!result.ok()) {
                if (m_env.toasts)
                    m_env.toasts->error(
                        CloudApi::message(*result.failure, QStringLiteral("Could not save the branch prices")));
                emit changed();
                return;
            }
            // The till of this device sells at the new prices before its next pull.
            const QJsonObject stored = result.value.toObject();
            if (m_env.database && !stored.value("branchId").toString().isEmpty()) {
                try {
                    m_env.database->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::BranchPrices, stored); });
                } catch (const std::exception& error) {
                    qWarning().noquote() << "Could not keep a branch price on this device:" << error.what();
                }
            }
            m_editingRow = -1;
            if (m_env.toasts)
                m_env.toasts->success(success);
            reload();
        });
}

} // namespace vq::branches
