/*
 * Writes products to the device database in three operations. Each runs inside one
 * m_db.transaction, which writes the record, its related rows and the outbox entry that carries
 * the change to the cloud. create builds a record from ProductInput, applies the set rules and
 * field limits, stores opening stock as movements and branch rows, and adds branch prices. update
 * re-validates the whole record after the changes are merged in. remove refuses or deletes on the
 * same transaction. Only after commit does each operation notify ProductChangeNotes and write its
 * activity line.
 */
#include "ProductRepository.h"
#include "DeviceRecords.h"

#include "ActivityRecorder.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "UserError.h"

#include <QJsonArray>

#include <algorithm>

namespace vq::catalogue {

namespace {

    // The reason on every opening movement and the only non-restock-blocking reason checkRemovable
    // accepts; renaming it would make movements already stored count as real stock changes.
    const QString kOpeningStock = QStringLiteral("Opening stock");

    // The limits every product obeys, the service's as well; the first broken one is told.
    void checkFields(const Product& p)
    {
        // limitProblems lists every broken limit in a fixed order, but only the first one reaches
        // the user, so fixing it may reveal the next.
        if (const QStringList problems = limitProblems(p); !problems.isEmpty())
            throw UserError(problems.first());
    }

    // A set is always sold by the piece, holds no stock of its own and raises no alert.
    void shapeAsSet(Product& p)
    {
        // Called by create before checkFields, so a set never fails the unit rule; zeroing the
        // stock keeps opening stock and the low-stock flag from applying to a set.
        p.unit = Unit::Piece;
        p.unitsPerCase.reset();
        p.quantityInStock = Decimal();
        p.lowStockThreshold.reset();
    }

    QJsonValue moneyOrNull(const std::optional<Decimal>& amount)
    {
        // An absent amount becomes JSON null, meaning the branch uses the product's own value
        // rather than zero.
        return amount ? QJsonValue(moneyText(*amount)) : QJsonValue(QJsonValue::Null);
    }

    QJsonObject openingMovement(const QString& businessId, const QString& productId, const Decimal& quantity,
        const std::optional<QString>& branchId, const QString& actorId, const QString& at)
    {
        // Type "restock" together with kOpeningStock is exactly the pair checkRemovable lets
        // through, so a product with only these movements stays deletable.
        return QJsonObject {
            { "id", newId() },
            { "productId", productId },
            { "businessId", businessId },
            { "type", "restock" },
            { "quantityChange", quantityText(quantity) },
            { "reason", kOpeningStock },
            { "createdById", actorId },
            { "createdAt", at },
            { "branchId", orNull(branchId) },
            { "expiresOn", QJsonValue::Null },
            { "batchId", QJsonValue::Null },
        };
    }

} // namespace

ProductRepository::ProductRepository(LocalDatabase& database, Options options)
    : m_db(database)
    , m_options(std::move(options))
{
    // The Options defaults already fill these in, but a caller may pass an empty std::function;
    // replacing it here means generateSku, generateBarcode and isoTime always have a source.
    if (!m_options.clock)
        m_options.clock = systemClock();
    if (!m_options.random)
        m_options.random = systemRandomByte();
}

std::optional<Product> ProductRepository::setContaining(
    const LocalDatabase::Reader& reader, const QString& businessId, const QString& productId) const
{
    // Sets are few: their own index lists them without reading every product. The newest
    // set is named when several hold the product.
    QList<Product> sets;
    // Reads only the business's set index, so the cost grows with the number of sets, not
    // products.
    for (const QJsonObject& record : reader.forBusiness(businessId).productSets()) {
        Product set = Product::fromJson(record);
        // A product's own set record is never reported as containing it.
        if (set.id == productId)
            continue;
        for (const SetPart& part : set.setParts)
            if (part.productId == productId) {
                sets.append(std::move(set));
                // Appends a set once even if the product appears in several of its parts.
                break;
            }
    }
    if (sets.isEmpty())
        return std::nullopt;
    // min_element with a "greater than" ordering returns the largest createdAt, so the newest set
    // is named; equal times fall back to the larger id, keeping the answer stable.
    return *std::min_element(sets.cbegin(), sets.cend(), [](const Product& a, const Product& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
}

// Both lambdas hold references to tx and this, so the lookup is only usable while this transaction
// runs; checkSetRules is called inside it.
SetRuleLookup ProductRepository::setRuleLookup(LocalDatabase::Tx& tx) const
{
    SetRuleLookup lookup;
    lookup.product = [&tx](const QString& id) -> std::optional<Product> {
        // Reads by id without a business filter; checkSetRules itself refuses parts whose
        // businessId differs.
        if (const auto record = tx.get(Table::Products, id))
            return Product::fromJson(*record);
        return std::nullopt;
    };
    lookup.setContaining = [this, &tx](const QString& businessId, const QString& productId) {
        return setContaining(tx, businessId, productId);
    };
    return lookup;
}

std::optional<QString> ProductRepository::skuTakenBy(
    const QString& businessId, const QString& sku, const QString& exceptId) const
{
    const QString wanted = sku.trimmed();
    // A blank SKU is never reported as taken, since create and update replace it with a generated
    // one.
    if (wanted.isEmpty())
        return std::nullopt;
    return m_db.forBusiness(businessId).productWithCode(wanted, ProductText::Sku, exceptId);
}

void ProductRepository::record(
    const QString& businessId, const RecordingContext& context, const QString& action, const QString& summary) const
{
    // With no recorder in Options the activity log is skipped and the write still stands.
    if (!m_options.activity)
        return;
    activity::ActivityInput entry;
    entry.businessId = businessId;
    entry.actorId = context.actorId;
    entry.action = action;
    entry.summary = summary;
    entry.branchId = context.branchId;
    m_options.activity->record(entry);
}

Product ProductRepository::create(const QString& businessId, const ProductInput& input, const RecordingContext& context,
    const std::optional<QString>& imageUrl)
{
    const QString now = isoTime(m_options.clock());
    // Negative stock is refused before the transaction opens, so nothing is written or queued.
    for (const OpeningStock& opening : input.openingStock)
        if (opening.quantityInStock.isNegative())
            throw UserError(QStringLiteral("Stock cannot be below zero."));
    if (input.quantityInStock && input.quantityInStock->isNegative())
        throw UserError(QStringLiteral("Stock cannot be below zero."));

    Product stored = m_db.transaction([&](LocalDatabase::Tx& tx) {
        Product p;
        p.id = newId();
        p.businessId = businessId;
        p.name = input.name.trimmed();
        // The SKU is built from the already trimmed name; a given SKU is only trimmed, not checked
        // for uniqueness here (skuTakenBy is the form's check).
        p.sku = input.sku.trimmed().isEmpty() ? generateSku(p.name, m_options.random) : input.sku.trimmed();
        p.barcode = input.barcode.trimmed().isEmpty() ? generateBarcode(m_options.random) : input.barcode.trimmed();
        // A category that is blank after trimming is stored as absent, not as an empty string.
        p.category = input.category && !input.category->trimmed().isEmpty()
            ? std::optional<QString>(input.category->trimmed())
            : std::nullopt;
        p.taxExempt = input.taxExempt;
        p.imageUrl = imageUrl;
        p.costPrice = priceToCents(input.costPrice);
        p.sellingPrice = priceToCents(input.sellingPrice);
        p.unit = input.unit;
        // Zero or negative units per case become absent, so a non-piece unit then fails the unit
        // rule in checkFields rather than storing a bad divisor.
        p.unitsPerCase = input.unitsPerCase && *input.unitsPerCase > 0 ? input.unitsPerCase : std::nullopt;
        p.lowStockThreshold = input.lowStockThreshold;
        p.priceTiers = normalisePriceTiers(input.priceTiers);
        p.lowestPrice = input.lowestPrice ? std::optional<Decimal>(priceToCents(*input.lowestPrice)) : std::nullopt;
        p.setParts = normaliseSetParts(input.setParts);
        p.createdAt = now;
        p.updatedAt = now;

        // 1. Set parts, then the shape of a set.
        if (p.isSet()) {
            // An empty product id skips the self-part and already-a-part checks, which cannot
            // apply to a product not yet stored.
            checkSetRules(businessId, QString(), p.setParts, setRuleLookup(tx));
            shapeAsSet(p);
        }
        // 2. Field limits and the unit rule.
        checkFields(p);

        // 3. Opening stock, only for a product that is not a set.
        const bool perBranch = !p.isSet() && !input.openingStock.isEmpty();
        if (!p.isSet()) {
            if (perBranch) {
                Decimal total;
                for (const OpeningStock& opening : input.openingStock)
                    total += opening.quantityInStock;
                p.quantityInStock = total.normalized();
            } else {
                p.quantityInStock = input.quantityInStock.value_or(Decimal()).normalized();
            }
        }
        // Sets are never flagged low; otherwise the flag is set when stock is at or below the
        // threshold.
        p.isLowStock = !p.isSet() && computeIsLowStock(p.quantityInStock, p.lowStockThreshold);

        // 4. The record.
        tx.put(Table::Products, p.toJson());

        // 5. Branch prices that set something.
        QJsonArray branchPrices;
        for (const BranchPriceInput& bp : input.branchPrices) {
            // Rows that change nothing or name no branch are dropped, both from the table and from
            // the outbox payload.
            if (!bp.setsSomething() || bp.branchId.isEmpty())
                continue;
            const QJsonObject row {
                { "branchId", bp.branchId },
                { "productId", p.id },
                { "businessId", businessId },
                { "sellingPrice", moneyOrNull(bp.sellingPrice) },
                { "costPrice", moneyOrNull(bp.costPrice) },
                { "lowestPrice", moneyOrNull(bp.lowestPrice) },
                { "priceTiers",
                    bp.priceTiers ? QJsonValue(priceTiersToJson(*bp.priceTiers)) : QJsonValue(QJsonValue::Null) },
                { "updatedAt", now },
            };
            tx.put(Table::BranchPrices, row);
            // The stored row keeps productId, businessId and updatedAt; the copy carried in the
            // create entry drops them.
            QJsonObject sent = row;
            sent.remove("productId");
            sent.remove("businessId");
            sent.remove("updatedAt");
            branchPrices.append(sent);
        }

        // 6. Opening stock movements (and branch rows), carried inside the create entry.
        QJsonObject payload = p.toJson();
        if (perBranch) {
            QJsonArray opening;
            for (const OpeningStock& o : input.openingStock) {
                QJsonObject entry { { "branchId", o.branchId },
                    { "quantityInStock", quantityText(o.quantityInStock) } };
                // A branch with zero opening stock still gets a branch stock row, but only a
                // positive quantity gets a movement and a movementId in the payload.
                if (o.quantityInStock.isPositive()) {
                    const QJsonObject movement
                        = openingMovement(businessId, p.id, o.quantityInStock, o.branchId, context.actorId, now);
                    tx.put(Table::StockMovements, movement);
                    entry.insert("movementId", movement.value("id"));
                }
                tx.put(Table::BranchStock,
                    QJsonObject { { "branchId", o.branchId }, { "productId", p.id }, { "businessId", businessId },
                        { "quantityInStock", quantityText(o.quantityInStock) } });
                opening.append(entry);
            }
            payload.insert("openingStock", opening);
        } else if (p.quantityInStock.isPositive()) {
            const QJsonObject movement
                = openingMovement(businessId, p.id, p.quantityInStock, context.branchId, context.actorId, now);
            tx.put(Table::StockMovements, movement);
            payload.insert("openingStockMovementId", movement.value("id"));
        }
        if (!branchPrices.isEmpty())
            payload.insert("branchPrices", branchPrices);
        if (context.branchId)
            payload.insert("branchId", *context.branchId);

        // 7. The way to the cloud.
        queueOutboxEntry(tx, QStringLiteral("product"), p.id, QStringLiteral("create"), payload, businessId, now);
        return p;
    });
    // Runs after the transaction has returned the committed product, so listeners never see a
    // rolled-back change.
    ProductChangeNotes::notify(businessId, { stored.id });

    // 8. After the commit: the activity entry never undoes the product.
    record(businessId, context, QStringLiteral("product.created"),
        QStringLiteral("Added %1 at %2").arg(stored.name, formatMoneyAbsolute(stored.sellingPrice)));
    return stored;
}

Product ProductRepository::update(const QString& businessId, const QString& productId, const ProductChanges& changes,
    const RecordingContext& context, const std::optional<std::optional<QString>>& imageUrl)
{
    const QString now = isoTime(m_options.clock());
    // Filled inside the transaction and read after it, to compare against the saved selling price.
    Decimal oldPrice;
    Product saved = m_db.transaction([&](LocalDatabase::Tx& tx) {
        const auto record = tx.forBusiness(businessId).get(Table::Products, productId);
        if (!record)
            throw UserError(QStringLiteral("This product has been deleted, so these changes cannot be saved."));
        // before is kept unchanged so createdAt and the old shape can be checked after p is
        // modified.
        const Product before = Product::fromJson(*record);
        oldPrice = before.sellingPrice;
        Product p = before;

        // 1. Parts, when given.
        if (changes.setParts) {
            p.setParts = normaliseSetParts(*changes.setParts);
            // Only a product that becomes a set is checked; the refusal for stock comes after the
            // set rules, so a bad part list is reported first.
            if (p.isSet()) {
                checkSetRules(businessId, productId, p.setParts, setRuleLookup(tx));
                // Update never changes stock, so a product holding stock, for example 12 pieces,
                // cannot become a set until that stock is moved out another way.
                if (!before.isSet() && !before.quantityInStock.isZero())
                    throw UserError(QStringLiteral("This product has %1 in stock. Sell, move or write it off first, "
                                                   "since a set holds no stock of its own")
                                        .arg(quantityText(before.quantityInStock)));
            }
        }

        // 2. Every other field from the changes or the record.
        if (changes.name)
            p.name = changes.name->trimmed();
        if (changes.sku)
            p.sku = changes.sku->trimmed();
        if (changes.barcode)
            p.barcode = changes.barcode->trimmed();
        // The outer optional means "change it"; an inner absent value or a blank string clears the
        // category.
        if (changes.category)
            p.category = *changes.category && !(*changes.category)->trimmed().isEmpty()
                ? std::optional<QString>((*changes.category)->trimmed())
                : std::nullopt;
        if (changes.unit)
            p.unit = *changes.unit;
        if (changes.unitsPerCase)
            p.unitsPerCase = *changes.unitsPerCase;
        if (changes.costPrice)
            p.costPrice = priceToCents(*changes.costPrice);
        if (changes.sellingPrice)
            p.sellingPrice = priceToCents(*changes.sellingPrice);
        if (changes.taxExempt)
            p.taxExempt = *changes.taxExempt;
        if (changes.lowStockThreshold)
            p.lowStockThreshold = *changes.lowStockThreshold;
        if (changes.lowestPrice)
            p.lowestPrice
                = *changes.lowestPrice ? std::optional<Decimal>(priceToCents(**changes.lowestPrice)) : std::nullopt;
        if (changes.priceTiers)
            p.priceTiers = normalisePriceTiers(*changes.priceTiers);
        if (imageUrl)
            p.imageUrl = *imageUrl;
        // The set shape is re-applied on every save, whatever the changes asked for; stock is not
        // touched here, which step 1 relies on.
        if (p.isSet()) {
            p.unit = Unit::Piece;
            p.unitsPerCase.reset();
            p.lowStockThreshold.reset();
        }
        // A SKU or barcode cleared by the changes is regenerated rather than stored empty.
        if (p.sku.isEmpty())
            p.sku = generateSku(p.name, m_options.random);
        if (p.barcode.isEmpty())
            p.barcode = generateBarcode(m_options.random);
        checkFields(p);
        // createdAt always comes from the stored record, so it cannot be overwritten by the
        // changes.
        p.createdAt = before.createdAt;
        p.updatedAt = now;
        p.isLowStock = !p.isSet() && computeIsLowStock(p.quantityInStock, p.lowStockThreshold);

        // 3. The record and its way to the cloud.
        const QJsonObject json = p.toJson();
        tx.put(Table::Products, json);
        // The update entry carries the whole record, not only the changed fields.
        queueOutboxEntry(tx, QStringLiteral("product"), p.id, QStringLiteral("update"), json, businessId, now);
        return p;
    });
    ProductChangeNotes::notify(businessId, { saved.id });

    // 4. A new selling price is worth a line in the activity log.
    if (saved.sellingPrice != oldPrice)
        record(businessId, context, QStringLiteral("product.repriced"),
            QStringLiteral("Changed the price of %1 from %2 to %3")
                .arg(saved.name, formatMoneyAbsolute(oldPrice), formatMoneyAbsolute(saved.sellingPrice)));
    return saved;
}

void ProductRepository::checkRemovable(
    const LocalDatabase::Reader& reader, const QString& businessId, const QString& productId) const
{
    const auto scope = reader.forBusiness(businessId);
    const auto record = scope.get(Table::Products, productId);
    // 1. Not while a set uses it.
    if (const auto set = setContaining(reader, businessId, productId)) {
        const QString who = record ? record->value("name").toString() : QStringLiteral("This product");
        throw UserError(QStringLiteral("%1 is a part of the set %2. Take it out of the set first").arg(who, set->name));
    }
    if (!record)
        throw UserError(QStringLiteral("This product has already been deleted."));

    // 2. Only its opening stock may have moved.
    for (const QJsonObject& move : scope.where(Table::StockMovements, u"productId", productId))
        if (move.value("type").toString() != QLatin1String("restock")
            || move.value("reason").toString() != kOpeningStock)
            throw UserError(QStringLiteral("Cannot delete a product with recorded stock movements"));

    // 3. A set's sales move its parts' stock, never its own, so its sale items are what
    // show it was sold; reports and returns still need the product they name.
    if (!scope.where(Table::SaleItems, u"productId", productId, Query { .limit = 1 }).isEmpty())
        throw UserError(QStringLiteral("Cannot delete a product that has been sold"));
}

void ProductRepository::checkRemovable(const QString& businessId, const QString& productId) const
{
    // Public form: the same checks on a plain reader, for asking before remove.
    checkRemovable(m_db.reader(), businessId, productId);
}

void ProductRepository::remove(const QString& businessId, const QString& productId, const RecordingContext& context)
{
    QString name;
    m_db.transaction([&](LocalDatabase::Tx& tx) {
        // The check runs on the deleting transaction itself, so it sees the same data the deletes
        // act on.
        checkRemovable(tx, businessId, productId);
        const auto scope = tx.forBusiness(businessId);
        // Safe to dereference: checkRemovable has already thrown when the record is missing.
        name = scope.get(Table::Products, productId)->value("name").toString();

        // The opening stock, the branch rows, the product and its device photo go together.
        for (const QJsonObject& move : scope.where(Table::StockMovements, u"productId", productId))
            tx.remove(Table::StockMovements, move.value("id"));
        for (const Table table : { Table::BranchStock, Table::BranchPrices })
            for (const QJsonObject& row : scope.where(table, u"productId", productId))
                tx.remove(table, QJsonArray { row.value("branchId"), productId });
        tx.remove(Table::Products, productId);
        // The device photo is stored under "product:" plus the id and is removed with the product.
        tx.remove(Table::LocalImages, QStringLiteral("product:") + productId);
        queueOutboxEntry(tx, QStringLiteral("product"), productId, QStringLiteral("delete"),
            QJsonObject { { "id", productId } }, businessId, isoTime(m_options.clock()));
    });
    ProductChangeNotes::notify(businessId, { productId });
    record(businessId, context, QStringLiteral("product.deleted"), QStringLiteral("Removed %1").arg(name));
}

} // namespace vq::catalogue
