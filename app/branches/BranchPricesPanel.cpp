/*
 * Keeps one product's prices at each branch as a list model, with an editor for one row at a time.
 * Setting the product id loads the rows from the service through loadRows. edit seeds the
 * BranchPriceEditor with the row's stored price and with the shop's prices taken from the product
 * in the local database. save and useShopPrices each send a PUT for one branch. A successful PUT
 * writes the stored answer into the device's BranchPrices table, closes the editor and reloads; a
 * failure only toasts and keeps the editor open.
 */
#include "BranchPricesPanel.h"

#include "Access.h"
#include "ActiveBranch.h"
#include "AuthStore.h"
#include "CloudApi.h"
#include "LocalDatabase.h"
#include "Toasts.h"

#include <QJsonArray>

namespace vq::branches {

using catalogue::Product;


// Uses the program's catalogue services, which are empty before they are built; with no api the
// panel then never loads.
BranchPricesPanel::BranchPricesPanel(QObject* parent)
    : BranchPricesPanel(programEnv(), parent)
{
}

BranchPricesPanel::BranchPricesPanel(const catalogue::CatalogueEnv& env, QObject* parent)
    : ServiceRows({ { NameRole, "name" }, { IsMainRole, "isMain" }, { SummaryRole, "summary" }, { HasOwnRole, "hasOwn" } },
        parent)
    , m_env(env)
{
    // Re-emitting the editor's changed as the panel's lets bindings on problem and saveLabel,
    // which read the editor, follow the typed prices.
    connect(&m_editor, &catalogue::BranchPriceEditor::changed, this, &BranchPricesPanel::changed);
}

QVariant BranchPricesPanel::roleData(const QJsonObject& row, int role) const
{
    switch (role) {
    case NameRole:
        return row.value("branchName").toString();
    case IsMainRole:
        return row.value("isDefault").toBool();
    case SummaryRole:
        // Summary and hasOwn both read the row's "price" object; a row without one hands both an
        // empty object.
        return catalogue::BranchPriceEditor::summaryOf(row.value("price").toObject());
    case HasOwnRole:
        return catalogue::BranchPriceEditor::setsSomething(row.value("price").toObject());
    default:
        return {};
    }
}

bool BranchPricesPanel::shown() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    // False for a local shop, with no session, or when the active branch reports a single branch;
    // reload does nothing while it is false.
    return session && !session->isLocalShop() && m_env.branch && m_env.branch->severalBranches();
}

bool BranchPricesPanel::canChange() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    if (!session)
        return false;
    const access::Access a = session->effectiveAccess();
    // The right comes from the session's effective access, so with no session nothing can be
    // changed.
    return access::can(&a, u"products.branchPrices");
}

void BranchPricesPanel::setProductId(const QString& id)
{
    // Setting the same id again starts no second load.
    if (id == m_productId)
        return;
    m_productId = id;
    reload();
}

void BranchPricesPanel::reload()
{
    // With no product id, no api or the panel hidden, the earlier rows stay and no request is
    // made.
    if (m_productId.isEmpty() || !m_env.api || !shown())
        return;
    loadRows(*m_env.api, QStringLiteral("/products/%1/branch-prices").arg(m_productId), {},
        QStringLiteral("Could not load this product's branch prices"));
}

QString BranchPricesPanel::statusText() const
{
    if (loading())
        return QStringLiteral("Loading the branches…");
    return loadError();
}

std::optional<Product> BranchPricesPanel::product() const
{
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    if (!m_env.database || !session)
        return std::nullopt;
    // The product is read from the device's store for the session's business; it is nullopt when
    // the device does not hold it.
    const auto record = m_env.database->forBusiness(session->businessId()).get(Table::Products, m_productId);
    if (!record)
        return std::nullopt;
    return Product::fromJson(*record);
}

void BranchPricesPanel::edit(int row)
{
    if (row < 0 || row >= rows().size() || !canChange())
        return;
    // When the product is not on the device, the editor starts with a default ShopPrices.
    catalogue::ShopPrices shop;
    if (const auto p = product()) {
        shop.selling = p->sellingPrice;
        shop.cost = p->costPrice;
        shop.lowest = p->lowestPrice;
        shop.tiers = p->priceTiers;
        shop.unit = p->unit;
    }
    // The row stays the one being edited until closeEditor, a successful send, or another edit.
    m_editingRow = row;
    m_editor.start(rows()[row].value("price").toObject(), shop);
    emit changed();
}

void BranchPricesPanel::closeEditor()
{
    m_editingRow = -1;
    emit changed();
}

QString BranchPricesPanel::problem() const
{
    return m_editor.problem();
}

QString BranchPricesPanel::saveLabel() const
{
    if (m_saving)
        return QStringLiteral("Saving…");
    // With no row being edited the name is empty, so the label reads "Save prices for ".
    const QString name = m_editingRow >= 0 && m_editingRow < rows().size()
        ? rows()[m_editingRow].value("branchName").toString()
        : QString();
    return QStringLiteral("Save prices for %1").arg(name);
}

void BranchPricesPanel::save()
{
    // A save already in flight blocks a second press, so one save sends one PUT.
    if (m_editingRow < 0 || m_editingRow >= rows().size() || !problem().isEmpty() || m_saving)
        return;
    send(m_editingRow, m_editor.price(), QStringLiteral("Branch prices saved"));
}

void BranchPricesPanel::useShopPrices(int row)
{
    if (row < 0 || row >= rows().size() || !canChange())
        return;
    // Every price field is sent as null, which takes back each of the branch's own prices.
    const QJsonObject body { { "sellingPrice", QJsonValue::Null }, { "lowestPrice", QJsonValue::Null },
        { "costPrice", QJsonValue::Null }, { "priceTiers", QJsonValue::Null } };
    send(row, body, QStringLiteral("%1 uses the shop's prices again").arg(rows()[row].value("branchName").toString()));
}

void BranchPricesPanel::send(int row, const QJsonObject& body, const QString& success)
{
    if (!m_env.api)
        return;
    m_saving = true;
    emit changed();
    // The branch id is read now, so the answer belongs to this branch even if the rows reload
    // while waiting.
    const QString branchId = rows()[row].value("branchId").toString();
    m_env.api->put(QStringLiteral("/products/%1/branch-prices/%2").arg(m_productId, branchId), body, this,
        [this, success](const CloudResult& result) {
            // Cleared before either path, so the Save button is usable again after a failure as
            // well as after a success.
            m_saving = false;
            if (!result.ok()) {
                if (m_env.toasts)
                    m_env.toasts->error(
                        CloudApi::message(*result.failure, QStringLiteral("Could not save the branch prices")));
                // On failure m_editingRow is kept, so the typed prices stay for another try.
                emit changed();
                return;
            }
            // The till of this device sells at the new prices before its next pull.
            const QJsonObject stored = result.value.toObject();
            // An answer without a branchId is not written to the device.
            if (m_env.database && !stored.value("branchId").toString().isEmpty()) {
                try {
                    // A failed local write is only logged: the service already holds the price,
                    // and the success toast still shows.
                    m_env.database->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::BranchPrices, stored); });
                } catch (const std::exception& error) {
                    qWarning().noquote() << "Could not keep a branch price on this device:" << error.what();
                }
            }
            m_editingRow = -1;
            if (m_env.toasts)
                m_env.toasts->success(success);
            // Fetches the rows again, so each row's summary and hasOwn show the saved prices.
            reload();
        });
}

} // namespace vq::branches
