// A small catalogue for looking at the screens on a scratch database.

#include "ActiveBranch.h"
#include "ActivityRecorder.h"
#include "AppContext.h"
#include "AuthStore.h"
#include "CatalogueContext.h"
#include "LocalDatabase.h"
#include "PhotoStore.h"
#include "ProductRepository.h"
#include "StockAdjustments.h"
#include "UserError.h"

#include <QBuffer>
#include <QDebug>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace vq::catalogue {

namespace {

    // One row of the seed table. Amounts are text so Decimal parses them exactly. A perCase of 0
    // leaves units per case unset, and an empty threshold leaves the low-stock level unset.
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

    // Parses a literal from the seed table through Decimal::fromString.
    Decimal D(const char* text)
    {
        return Decimal::fromString(std::string_view(text));
    }

    // A packshot-like picture for a demo product: the pack in its colour on a light
    // table, its name on the front. Enough for a newcomer to see photos on the screens.
    QByteArray demoPhoto(const QString& name, QColor pack)
    {
        // An 800 by 800 picture on a light background: a faint shadow ellipse, a rounded pack
        // body, a lighter label band, and the name in a darker shade wrapped inside the band.
        QImage image(800, 800, QImage::Format_RGB32);
        image.fill(QColor(238, 236, 230));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(QRectF(190, 640, 420, 70));
        QPainterPath body;
        body.addRoundedRect(QRectF(220, 140, 360, 540), 48, 48);
        painter.fillPath(body, pack);
        painter.fillRect(QRectF(220, 300, 360, 180), pack.lighter(160));
        painter.setPen(pack.darker(200));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(236, 300, 328, 180), Qt::AlignCenter | Qt::TextWordWrap, name);
        // Ends the painter so that all drawing is finished before the image is encoded.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // JPEG at quality 90, written into the in-memory byte array.
        image.save(&buffer, "JPG", 90);
        return bytes;
    }

} // namespace

// Does nothing without a repository, a stock adjuster or a session. It creates ten products one by
// one, then adds three photos, a two-part set, a restock and a damage entry. For a cloud shop with
// no branches it also adds two branches and splits stock between them. A std::exception at any
// step ends the seeding there and is only logged.
void CatalogueContext::seedDemoCatalogue()
{
    const auto& session = m_app.auth().session();
    if (!m_repository || !m_adjustments || !session)
        return;
    const QString shop = session->businessId();
    // Every demo record is made in the signed-in user's name.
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
            // A perCase of 1 is still written, so only the rows with 0 leave units per case unset.
            if (d.perCase > 0)
                in.unitsPerCase = d.perCase;
            in.costPrice = D(d.cost);
            in.sellingPrice = D(d.price);
            in.quantityInStock = D(d.stock);
            // An empty threshold text has '\0' as its first character, so those products (the
            // tomato paste and both phone items) get no low-stock level.
            if (*d.threshold)
                in.lowStockThreshold = D(d.threshold);
            in.priceTiers = d.tiers;
            // The stored product is kept because its new id is needed below.
            const Product p = m_repository->create(shop, in, who);
            // Ids are picked out by name prefix for the photos, the set parts and the stock
            // entries that follow. The four prefixes are distinct, so no product matches two
            // branches of this chain.
            if (in.name.startsWith(QLatin1String("USB Charger")))
                adapter = p.id;
            else if (in.name.startsWith(QLatin1String("USB-C")))
                cable = p.id;
            else if (in.name.startsWith(QLatin1String("Key Soap")))
                soap = p.id;
            else if (in.name.startsWith(QLatin1String("Peak")))
                milk = p.id;
        }
        // Photos for some of them, as a shop that has started on its photos has.
        photos::ProductPhotoService photos(*m_app.database());
        // A local shop never uploads its photos; any other shop queues them for later upload.
        const photos::Upload upload = session->isLocalShop() ? photos::Upload::Never : photos::Upload::Later;
        photos.save(shop, soap, demoPhoto(QStringLiteral("Key Soap"), QColor(46, 125, 50)), QStringLiteral("soap.jpg"), upload);
        photos.save(shop, milk, demoPhoto(QStringLiteral("Peak Milk"), QColor(21, 101, 192)), QStringLiteral("peak.jpg"), upload);
        photos.save(shop, cable, demoPhoto(QStringLiteral("USB-C Cable"), QColor(66, 66, 66)), QStringLiteral("cable.jpg"), upload);

        // The set has no stock of its own: its stock is worked out from its parts, one adapter and
        // one cable.
        ProductInput set;
        set.name = QStringLiteral("Phone Charger Set");
        set.sku = QStringLiteral("CHARGER-SET");
        set.category = QStringLiteral("Phones");
        set.costPrice = D("37.00");
        set.sellingPrice = D("60.00");
        set.setParts = { { adapter, 1 }, { cable, 1 } };
        m_repository->create(shop, set, who);

        // Raises the soap by 24. No unit is given, so the adjuster's default unit applies.
        AdjustmentInput restock;
        restock.productId = soap;
        restock.type = QStringLiteral("restock");
        restock.quantity = D("24");
        restock.direction = StockDirection::Increase;
        restock.reason = QStringLiteral("Delivery from Makola");
        m_adjustments->record(shop, who.actorId, restock);
        // Takes 3 off the milk, explicitly in pieces, because the milk is sold by the carton of
        // 48.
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
            // Both branches and all their stock rows are written in one transaction, so a failure
            // leaves no half-split shop.
            m_app.database()->transaction([&](LocalDatabase::Tx& tx) {
                // Branch ids are the shop id plus a suffix. The main branch is the default one.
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
                // Splits each product's stored stock between the two branches so that the two rows
                // add up to it. For example, the water has 72 pieces: 24 go to the second branch
                // and 72 − 24 = 48 stay at main.
                for (const QJsonObject& record : tx.forBusiness(shop).all(Table::Products)) {
                    const Product p = Product::fromJson(record);
                    // Sets are skipped because their stock comes from their parts.
                    if (p.isSet())
                        continue;
                    // A SKU missing from the table gets the default Decimal, so all of that
                    // product's stock stays at main.
                    const Decimal there = atKaneshie.value(p.sku, Decimal());
                    const auto row = [&](const QString& branch, const Decimal& pieces) {
                        // The quantity is stored as short decimal text, as the product rows store
                        // it.
                        tx.put(Table::BranchStock, { { "branchId", shop + branch }, { "productId", p.id },
                                                       { "businessId", shop }, { "quantityInStock", pieces.toShortString() } });
                    };
                    row(QStringLiteral("-main"), p.quantityInStock - there);
                    row(QStringLiteral("-kaneshie"), there);
                }
            });
            // Reloads the active branch so that the picker sees the two new branches.
            m_branch->reload();
        }
    } catch (const std::exception& error) {
        // Products created before the failure are not removed here.
        qWarning().noquote() << "Could not fill the demo catalogue:" << error.what();
    }
}

} // namespace vq::catalogue
