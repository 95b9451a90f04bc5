// A small catalogue for looking at the screens on a scratch database.

#include "ActiveBranch.h"
#include "ActivityRecorder.h"
#include "AppContext.h"
#include "AuthStore.h"
#include "CatalogueContext.h"
#include "LocalDatabase.h"
#include "ProductRepository.h"
#include "StockAdjustments.h"
#include "UserError.h"

#include <QDebug>
#include <QHash>

namespace vq::catalogue {

namespace {

    struct DemoProduct {
        const char* name;
        const char* sku;
        const char* category;
        Unit unit;
        int perCase;
        const char* cost;
        const char* price;
        const char* stock; // pieces
        const char* threshold;
        QList<PriceTierText> tiers;
    };

    Decimal D(const char* text)
    {
        return Decimal::fromString(std::string_view(text));
    }

} // namespace

void CatalogueContext::seedDemoCatalogue()
{
    const auto& session = m_app.auth().session();
    if (!m_repository || !m_adjustments || !session)
        return;
    const QString shop = session->businessId();
    const RecordingContext who { session->userId(), std::nullopt };
    const DemoProduct products[] = {
        { "Key Soap 200g", "SOAP-200", "Household", Unit::Piece, 0, "4.20", "6.00", "40", "10", {} },
        { "Peak Milk 160g", "PEAK-160", "Provisions", Unit::Carton, 48, "310.00", "360.00", "96", "48",
            { { "5", "350.00" }, { "10", "342.50" } } },
        { "Voltic Water 500ml", "VOLTIC-500", "Drinks", Unit::Crate, 24, "38.00", "48.00", "72", "24",
            { { "10", "45.00" } } },
        { "Royal Aroma Rice 5kg", "RICE-5KG", "Provisions", Unit::Bag, 1, "95.00", "120.00", "12", "3",
            { { "4", "115.00" } } },
        { "Frytol Oil 1L", "FRYTOL-1L", "Provisions", Unit::Bottle, 1, "28.00", "35.00", "2", "5", {} },
        { "Gino Tomato Paste 70g", "GINO-70", "Provisions", Unit::Tin, 1, "2.10", "3.00", "150", "",
            { { "12", "2.80" } } },
        { "Sugar (loose)", "SUGAR-KG", "Provisions", Unit::Kg, 1, "11.00", "14.50", "25", "5", {} },
        { "Palm Oil", "PALM-OIL", "Provisions", Unit::Litre, 1, "18.00", "24.00", "0", "2", {} },
        { "USB Charger Adapter", "USB-ADAPTER", "Phones", Unit::Piece, 0, "25.00", "40.00", "9", "", {} },
        { "USB-C Cable 1m", "USB-C-1M", "Phones", Unit::Piece, 0, "12.00", "25.00", "14", "", {} },
    };
    try {
        QString adapter, cable, soap, milk;
        for (const DemoProduct& d : products) {
            ProductInput in;
            in.name = QString::fromUtf8(d.name);
            in.sku = QString::fromUtf8(d.sku);
            in.category = QString::fromUtf8(d.category);
            in.unit = d.unit;
            if (d.perCase > 0)
                in.unitsPerCase = d.perCase;
            in.costPrice = D(d.cost);
            in.sellingPrice = D(d.price);
            in.quantityInStock = D(d.stock);
            if (*d.threshold)
                in.lowStockThreshold = D(d.threshold);
            in.priceTiers = d.tiers;
            const Product p = m_repository->create(shop, in, who);
            if (in.name.startsWith(QLatin1String("USB Charger")))
                adapter = p.id;
            else if (in.name.startsWith(QLatin1String("USB-C")))
                cable = p.id;
            else if (in.name.startsWith(QLatin1String("Key Soap")))
                soap = p.id;
            else if (in.name.startsWith(QLatin1String("Peak")))
                milk = p.id;
        }
        ProductInput set;
        set.name = QStringLiteral("Phone Charger Set");
        set.sku = QStringLiteral("CHARGER-SET");
        set.category = QStringLiteral("Phones");
        set.costPrice = D("37.00");
        set.sellingPrice = D("60.00");
        set.setParts = { { adapter, 1 }, { cable, 1 } };
        m_repository->create(shop, set, who);

        AdjustmentInput restock;
        restock.productId = soap;
        restock.type = QStringLiteral("restock");
        restock.quantity = D("24");
        restock.direction = StockDirection::Increase;
        restock.reason = QStringLiteral("Delivery from Makola");
        m_adjustments->record(shop, who.actorId, restock);
        AdjustmentInput damage;
        damage.productId = milk;
        damage.type = QStringLiteral("damage");
        damage.quantity = D("3");
        damage.unit = QuantityUnit::Pieces;
        damage.direction = StockDirection::Decrease;
        damage.reason = QStringLiteral("Dented tins");
        m_adjustments->record(shop, who.actorId, damage);
        // A cloud preview shop has the demo's two branches, so the picker and the branch
        // screens show as they do for the cloud demo shop.
        if (!session->isLocalShop() && m_app.database()->forBusiness(shop).count(Table::Branches) == 0) {
            m_app.database()->transaction([&](LocalDatabase::Tx& tx) {
                tx.put(Table::Branches, { { "id", shop + QStringLiteral("-main") }, { "businessId", shop },
                                            { "name", "Main branch" }, { "isDefault", true }, { "isActive", true } });
                tx.put(Table::Branches, { { "id", shop + QStringLiteral("-kaneshie") }, { "businessId", shop },
                                            { "name", "Kaneshie branch" }, { "address", "Kaneshie Market Road, Accra" },
                                            { "isDefault", false }, { "isActive", true } });
                // What went to Kaneshie in pieces; the main branch holds the rest. Soap sits
                // at its low-stock level there and the milk ran out, so the bell has work.
                const QHash<QString, Decimal> atKaneshie { { QStringLiteral("SOAP-200"), D("10") },
                    { QStringLiteral("PEAK-160"), D("0") }, { QStringLiteral("VOLTIC-500"), D("24") },
                    { QStringLiteral("GINO-70"), D("41") }, { QStringLiteral("USB-ADAPTER"), D("4") } };
                for (const QJsonObject& record : tx.forBusiness(shop).all(Table::Products)) {
                    const Product p = Product::fromJson(record);
                    if (p.isSet())
                        continue;
                    const Decimal there = atKaneshie.value(p.sku, Decimal());
                    const auto row = [&](const QString& branch, const Decimal& pieces) {
                        tx.put(Table::BranchStock, { { "branchId", shop + branch }, { "productId", p.id },
                                                       { "businessId", shop }, { "quantityInStock", pieces.toShortString() } });
                    };
                    row(QStringLiteral("-main"), p.quantityInStock - there);
                    row(QStringLiteral("-kaneshie"), there);
                }
            });
            m_branch->reload();
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "Could not fill the demo catalogue:" << error.what();
    }
}

} // namespace vq::catalogue
