/*
 * Seeds the demo shops into the service database and returns every demo person's sign-in details.
 * seed does its work in one transaction, under a PostgreSQL advisory lock when the dialect is
 * Postgres. It finds each shop through its service_meta key or creates it, then finds or creates
 * each person, reusing a kept password only when it still verifies against the stored hash. After
 * the commit, a cloud shop created on this run gets a month of trading, built as sync records and
 * applied through sync::applyBatch, followed by a second branch with transfers and a count.
 * describe turns the returned accounts into terminal lines, with one heading per shop.
 */
#include "Demo.h"

#include "Access.h"
#include "Accounts.h"
#include "Context.h"
#include "Crypto.h"
#include "DemoPlan.h"
#include "routes/BranchStore.h"
#include "storage/Sql.h"
#include "sync/Apply.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

namespace vq::cloud::demo {
namespace {

    // Serialises two services seeding one PostgreSQL database at the same time.
    constexpr qint64 kSeedLockKey = 0x5651'4445'4d4f; // "VQDEMO"

    // One demo sign-in. In seed, a roleLabel of "Owner" becomes the owner role; any other label
    // becomes a cashier-role user given the preset role found by the lower-cased label.
    struct Person {
        const char* roleLabel;
        const char* name;
        const char* phone;
        const char* email;
    };

    // key names the service_meta row that maps this shop to its business id; mode is passed to
    // createBusiness and compared with accounts::kModeCloud.
    struct Shop {
        const char* key;
        const char* name;
        const char* mode;
        // A VAT-registered shop has NHIL, GETFund and VAT on and its TIN on receipts;
        // nullptr keeps a new shop's defaults (no tax).
        const char* tin;
        // Listed owner, manager, cashier. seed prepends each cloud person, so the sellers list
        // ends up cashier, manager, owner: tradeDemoMonth takes sellers[1] as the manager and the
        // last entry as the owner.
        Person people[3];
    };

    // The two shops show both kinds of Ghanaian receipt: with the tax block and without.
    const Shop kShops[] = {
        { "demo.cloudShop", "Adom Provisions", "cloud", "C0012345678",
            { { "Owner", "Akosua Mensah", "0200000101", "akosua.owner@cloud-demo.example" },
                { "Manager", "Kwame Asante", "0200000102", "kwame.manager@cloud-demo.example" },
                { "Cashier", "Efua Boateng", "0200000103", "efua.cashier@cloud-demo.example" } } },
        { "demo.localShop", "Nyame Bekyere Store", "local", nullptr,
            { { "Owner", "Yaw Owusu", "0200000201", "yaw.owner@local-demo.example" },
                { "Manager", "Abena Darko", "0200000202", "abena.manager@local-demo.example" },
                { "Cashier", "Kofi Addo", "0200000203", "kofi.cashier@local-demo.example" } } },
    };

    // Returns the phone-to-password map, or an empty object when there is no path, the file cannot
    // be opened or its content is not a JSON object. An empty map only means every person gets a
    // new password.
    QJsonObject readKept(const QString& path)
    {
        if (path.isEmpty())
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Replaces the whole file through QSaveFile, so the old file stays in place until commit
    // succeeds. Any failure throws, which stops seed before its transaction commits.
    void writeKept(const QString& path, const QJsonObject& passwords)
    {
        if (path.isEmpty())
            return;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("could not write " + path.toStdString());
        // Limits the file to its owner before any password is written into it.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(passwords).toJson());
        if (!file.commit())
            throw std::runtime_error("could not write " + path.toStdString());
    }

    // Switches on every default tax (NHIL, GETFund and VAT, on the price before tax) and
    // records the TIN, which is also the VAT registration number of a Ghanaian business.
    void registerForVat(sql::Connection& c, const QString& businessId, const QString& tin)
    {
        // Starts from the default profile rather than the stored one, and turns on every component
        // the default tax block lists, whatever its kind.
        QJsonObject profile = accounts::defaultProfile();
        QJsonObject tax = profile.value(QLatin1String("tax")).toObject();
        tax.insert(QStringLiteral("enabled"), true);
        QJsonArray components = tax.value(QLatin1String("components")).toArray();
        for (auto it = components.begin(); it != components.end(); ++it) {
            QJsonObject component = it->toObject();
            component.insert(QStringLiteral("enabled"), true);
            *it = component;
        }
        tax.insert(QStringLiteral("components"), components);
        profile.insert(QStringLiteral("tax"), tax);
        profile.insert(QStringLiteral("taxIdentity"),
            QJsonObject { { QStringLiteral("tin"), tin }, { QStringLiteral("vatRegistrationNumber"), tin } });
        // The profile column takes the whole profile as compact JSON text.
        c.exec(QStringLiteral("UPDATE businesses SET profile = ? WHERE id = ?"),
            { QString::fromUtf8(QJsonDocument(profile).toJson(QJsonDocument::Compact)), businessId });
    }

    // The catalogue the cloud demo shop starts with: the one a local demo shop gets on
    // its device.
    struct DemoItem {
        const char* name;
        const char* sku;
        const char* category;
        const char* unit;
        // Pieces per case: 0 for items sold by the piece, 1 for single-piece units. The plan is
        // told an item is a case item only when this is above 1, and unitsPerCase is sent only
        // when it is above 0.
        int perCase;
        const char* cost;
        const char* price;
        int stock; // pieces before the month's deliveries
    };
    // Positions in this array are the product numbers used by the month plan, the transfers, the
    // counts and the orders, so reordering entries changes what each of those refers to.
    const DemoItem kCatalogue[] = {
        { "Key Soap 200g", "SOAP-200", "Household", "piece", 0, "4.20", "6.00", 40 },
        { "Peak Milk 160g", "PEAK-160", "Provisions", "carton", 48, "310.00", "360.00", 96 },
        { "Voltic Water 500ml", "VOLTIC-500", "Drinks", "crate", 24, "38.00", "48.00", 72 },
        { "Royal Aroma Rice 5kg", "RICE-5KG", "Provisions", "bag", 1, "95.00", "120.00", 12 },
        { "Frytol Oil 1L", "FRYTOL-1L", "Provisions", "bottle", 1, "28.00", "35.00", 2 },
        { "Gino Tomato Paste 70g", "GINO-70", "Provisions", "tin", 1, "2.10", "3.00", 150 },
        { "Sugar (loose)", "SUGAR-KG", "Provisions", "kg", 1, "11.00", "14.50", 25 },
        { "USB Charger Adapter", "USB-ADAPTER", "Phones", "piece", 0, "25.00", "40.00", 9 },
        { "USB-C Cable 1m", "USB-C-1M", "Phones", "piece", 0, "12.00", "25.00", 14 },
    };

    // A second branch stocked from the main one and counted since, so a newcomer sees the
    // branch picker, branch figures, the transfers list and a count's corrections at work.
    void openSecondBranch(Context& ctx, sql::Connection& c, const sync::Pusher& pusher, const QString& businessId,
        const QString& ownerId, const QStringList& products)
    {
        // ensureMainBranch runs before the insert, so a main branch exists before this non-default
        // branch (is_default 0) is added.
        const QString branchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            sql::Transaction tx(c);
            branches::ensureMainBranch(c, businessId, ctx.now());
            c.exec(QStringLiteral("INSERT INTO branches (id, business_id, name, address, phone, is_default, is_active, "
                                  "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, 1, ?, ?)"),
                { branchId, businessId, QStringLiteral("Kaneshie branch"), QStringLiteral("Kaneshie Market Road, Accra"),
                    QStringLiteral("0302000111"), ctx.now(), ctx.now() });
            tx.commit();
        }
        // The main branch id is read after the insert has committed, in its own transaction; every
        // transfer below starts from it.
        const QString main = [&] {
            sql::Transaction tx(c);
            const QString id = branches::ensureMainBranch(c, businessId, ctx.now()).id;
            tx.commit();
            return id;
        }();
        // Catalogue positions and quantities in each product's selling unit.
        const struct {
            int product;
            const char* quantity;
        } moves[] = { { 0, "12" }, { 1, "1" }, { 2, "1" }, { 5, "40" }, { 8, "4" } };
        // One transfer per move, each recorded with the owner as its author.
        for (const auto& move : moves)
            branches::recordTransfer(c, ctx, businessId, ownerId, std::nullopt,
                { { "productId", products[move.product] }, { "fromBranchId", main }, { "toBranchId", branchId },
                    { "quantity", QLatin1String(move.quantity) }, { "reason", "Stock for the new branch" } });
        // The branch's first count: two soaps short, one tin of paste more than the app held.
        const struct {
            int product;
            const char* change;
        } counted[] = { { 0, "-2" }, { 5, "1" } };
        // The count goes through the same sync path as a till's push, as adjustment stock
        // movements on the new branch. quantityChange is signed, so {0, "-2"} takes two pieces of
        // item 0 off.
        std::vector<QJsonObject> corrections;
        for (const auto& count : counted) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            corrections.push_back({ { "outboxId", QUuid::createUuid().toString(QUuid::WithoutBraces) },
                { "entityId", id }, { "entity", "stockMovement" }, { "operation", "create" },
                { "payload",
                    QJsonObject { { "id", id }, { "productId", products[count.product] }, { "type", "adjustment" },
                        { "quantityChange", QLatin1String(count.change) }, { "reason", "Stock count" },
                        { "branchId", branchId }, { "createdById", ownerId } } } });
        }
        // A refused correction throws with the message the sync layer returned.
        for (const sync::Outcome& outcome : sync::applyBatch(c, ctx, pusher, corrections))
            if (!outcome.success)
                throw std::runtime_error("a demo count was refused: " + outcome.message.toStdString());
    }

    // UTC ISO-8601 with milliseconds: the form of every timestamp in the demo records.
    QString isoTime(const QDateTime& when)
    {
        return when.toUTC().toString(Qt::ISODateWithMs);
    }

    // A month of trading for the cloud demo shop, applied as its tills would have pushed
    // it: products with the stock the month needs, the credit customers, the sales and
    // the part payments. Its devices pull it like any other shop's records. `sellers`:
    // the cashier (sells most), the manager and the owner.
    void tradeDemoMonth(Context& ctx, sql::Connection& c, const QString& businessId, const QStringList& sellers)
    {
        // A fixed seed makes the ids repeat from run to run. Because every id depends on how many
        // makeId calls came before it, adding or removing a call shifts all later ids.
        QRandomGenerator ids(0x5eed2026u);
        const auto makeId = [&ids] {
            QByteArray bytes(16, '\0');
            for (int i = 0; i < 16; ++i)
                bytes[i] = char(ids.bounded(256));
            // Sets the version nibble to 4 and the RFC 4122 variant bits, so each id is a
            // well-formed version-4 UUID.
            bytes[6] = char((bytes[6] & 0x0f) | 0x40);
            bytes[8] = char((bytes[8] & 0x3f) | 0x80);
            return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
        };
        // Wraps a payload in the outbox envelope a till pushes. Each record gets a fresh outboxId,
        // even when several records share an entityId, as a create and its later updates do.
        const auto record = [&makeId](const char* entity, const QString& id, const QJsonObject& payload,
                                const char* operation = "create") {
            return QJsonObject { { "outboxId", makeId() }, { "entityId", id }, { "entity", QLatin1String(entity) },
                { "operation", QLatin1String(operation) }, { "payload", payload } };
        };

        // The plan sees only each item's price and whether it is sold by the case.
        QList<history::DemoProduct> products;
        for (const DemoItem& item : kCatalogue)
            products.append({ Decimal::fromString(std::string_view(item.price)), item.perCase > 1 });
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(ctx.now(), Qt::UTC);
        // In the plan, seller numbers index sellers and product numbers index kCatalogue.
        const history::DemoMonthPlan plan = history::planDemoMonth(products, int(sellers.size()), now, 20261214u);
        const QList<Decimal> sold = history::unitsSold(plan, int(products.size()));
        // Products are dated 06:45 UTC thirty days before today, ahead of the month's sales.
        const QString monthStart = isoTime(QDateTime(now.date().addDays(-30), QTime(6, 45), Qt::UTC));

        std::vector<QJsonObject> records;
        QStringList productIds;
        for (qsizetype i = 0; i < qsizetype(std::size(kCatalogue)); ++i) {
            const DemoItem& item = kCatalogue[i];
            const QString id = makeId();
            productIds.append(id);
            // The opening stock carries the month's sales on top of what is left today.
            const qint64 pieces = item.stock + sold[i].toString().toLongLong() * std::max(1, item.perCase);
            QJsonObject product { { "id", id }, { "businessId", businessId }, { "name", QString::fromUtf8(item.name) },
                { "sku", QLatin1String(item.sku) }, { "barcode", "" }, { "category", QLatin1String(item.category) },
                { "unit", QLatin1String(item.unit) }, { "costPrice", QLatin1String(item.cost) },
                { "sellingPrice", QLatin1String(item.price) }, { "quantityInStock", QString::number(pieces) },
                { "openingStockMovementId", makeId() }, { "setParts", QJsonArray {} }, { "priceTiers", QJsonArray {} },
                { "createdAt", monthStart }, { "updatedAt", monthStart } };
            if (item.perCase > 0)
                product.insert("unitsPerCase", item.perCase);
            records.push_back(record("product", id, product));
        }
        QStringList customerIds;
        int phone = 0;
        // Customer phones are built from a counter: ++phone × 1111, zero-padded to five digits,
        // gives the first customer the suffix 01111 and the second 02222.
        for (const QString& name : history::demoCustomerNames()) {
            const QString id = makeId();
            customerIds.append(id);
            records.push_back(record("customer", id,
                { { "name", name }, { "phone", QStringLiteral("02445%1").arg(++phone * 1111, 5, 10, QLatin1Char('0')) } }));
        }
        // The manager voids one sale and takes one piece of another back.
        QStringList saleIds;
        QStringList firstItems;
        bool voided = false;
        bool returned = false;
        // Each of these is emitted once, as soon as the sale loop reaches its planned time and the
        // target sale has already been recorded. The index checks hold it back while that sale is
        // still ahead, and the final call with now catches anything left. The manager, sellers[1],
        // is the actor.
        const auto undoUntil = [&](const QDateTime& until) {
            if (!voided && plan.voided.sale >= 0 && plan.voided.sale < saleIds.size() && plan.voided.at <= until) {
                records.push_back(record("sale", saleIds[plan.voided.sale],
                    { { "reason", plan.voided.reason }, { "voidedAt", isoTime(plan.voided.at) },
                        { "voidedById", sellers[1] } },
                    "update"));
                voided = true;
            }
            // The return takes back one piece of the sale's first line, whose id firstItems keeps.
            if (!returned && plan.returned.sale >= 0 && plan.returned.sale < saleIds.size() && plan.returned.at <= until) {
                records.push_back(record("saleReturn", makeId(),
                    { { "saleId", saleIds[plan.returned.sale] }, { "reason", plan.returned.reason },
                        { "createdAt", isoTime(plan.returned.at) }, { "cashierId", sellers[1] },
                        { "lines",
                            QJsonArray { QJsonObject { { "id", makeId() }, { "stockMovementId", makeId() },
                                { "saleItemId", firstItems[plan.returned.sale] }, { "quantity", "1" } } } } }));
                returned = true;
            }
        };
        // nextPayment carries across calls, so each payment is sent once. The loop stops at the
        // first payment later than until, so payments come out in the order plan.payments lists
        // them.
        qsizetype nextPayment = 0;
        const auto paymentsUntil = [&](const QDateTime& until) {
            for (; nextPayment < plan.payments.size() && plan.payments[nextPayment].at <= until; ++nextPayment) {
                const history::DemoPayment& paid = plan.payments[nextPayment];
                records.push_back(record("customerPayment", makeId(),
                    { { "partyId", customerIds[paid.customer] }, { "amount", paid.amount.roundMoney().toString() },
                        { "paymentMethod", paid.paymentMethod }, { "paidOn", paid.at.date().toString(Qt::ISODate) },
                        { "createdAt", isoTime(paid.at) } }));
            }
        };
        // Each seller's shift of the day, opened before their first sale and closed after
        // their last, as a till sends them.
        QStringList shiftIds;
        for (qsizetype i = 0; i < plan.shifts.size(); ++i)
            shiftIds.append(makeId());
        // A shift opens only at its first sale. A shift with no sales is never opened, and
        // closeShiftsUntil then skips its logout as well.
        QList<bool> opened(plan.shifts.size(), false);
        qsizetype nextClosing = 0;
        // shiftsByClosing holds indexes into shifts in closing order. Each opened shift whose
        // close time has passed gets a logout update.
        const auto closeShiftsUntil = [&](const QDateTime& until) {
            for (; nextClosing < plan.shiftsByClosing.size()
                 && plan.shifts[plan.shiftsByClosing[nextClosing]].closes <= until;
                 ++nextClosing) {
                const int index = plan.shiftsByClosing[nextClosing];
                if (opened[index])
                    records.push_back(record("shift", shiftIds[index],
                        { { "logoutAt", isoTime(plan.shifts[index].closes) } }, "update"));
            }
        };
        // Payments, undos and shift closings due before each sale are emitted first, so the batch
        // stays in time order, as a till would push it.
        for (const history::DemoSale& sale : plan.sales) {
            paymentsUntil(sale.at);
            undoUntil(sale.at);
            closeShiftsUntil(sale.at);
            if (!opened[sale.shift]) {
                opened[sale.shift] = true;
                records.push_back(record("shift", shiftIds[sale.shift],
                    { { "cashierId", sellers[sale.seller] }, { "loginAt", isoTime(plan.shifts[sale.shift].opens) },
                        { "openingFloat", "200" } }));
            }
            QJsonArray items;
            Decimal subtotal;
            for (const history::DemoLine& line : sale.lines) {
                const DemoItem& item = kCatalogue[line.product];
                const Decimal price = Decimal::fromString(std::string_view(item.price));
                // Each line is priced at the catalogue price and rounded per line: 3 × 14.50 gives
                // 43.50. The total is the sum of line totals minus the planned discount, rounded
                // again.
                const Decimal lineTotal = (price * Decimal(line.quantity)).roundMoney();
                subtotal += lineTotal;
                items.append(QJsonObject { { "id", makeId() }, { "productId", productIds[line.product] },
                    { "quantity", QString::number(line.quantity) }, { "unit", QLatin1String(item.unit) },
                    { "unitPriceAtSale", price.roundMoney().toString() }, { "lineTotal", lineTotal.toString() },
                    { "stockMovementId", makeId() } });
            }
            QJsonObject payload { { "items", items }, { "subtotal", subtotal.toString() },
                { "discount", sale.discount.roundMoney().toString() },
                { "total", (subtotal - sale.discount).roundMoney().toString() }, { "paymentMethod", sale.paymentMethod },
                { "cashierId", sellers[sale.seller] }, { "shiftId", shiftIds[sale.shift] },
                { "createdAt", isoTime(sale.at) } };
            if (sale.customer >= 0)
                payload.insert("customerId", customerIds[sale.customer]);
            // saleIds and firstItems grow in step with plan.sales, so a plan sale index finds both
            // the sale's id and its first line's id.
            saleIds.append(makeId());
            firstItems.append(items.first().toObject().value(u"id").toString());
            records.push_back(record("sale", saleIds.last(), payload));
        }
        // Flushes anything planned after the last sale up to now.
        paymentsUntil(now);
        undoUntil(now);
        closeShiftsUntil(now);

        // Orders to suppliers as the owner's till would push them: one received twelve
        // days ago with expiry dates (one already past its day, one this week), one
        // cancelled, one open since this morning.
        {
            const auto line = [&](int product, const char* quantity, const char* cost) {
                return QJsonObject { { "id", makeId() }, { "productId", productIds[product] },
                    { "quantity", QLatin1String(quantity) }, { "unitCost", QLatin1String(cost) } };
            };
            const auto day = [&](int days) { return now.date().addDays(days).toString(QStringLiteral("yyyy-MM-dd")); };
            // Kept so the receive record can name each line's id and receive its full ordered
            // quantity.
            const QJsonArray receivedLines { line(0, "2", "150.00"), line(5, "24", "4.50"), line(8, "6", "18.00") };
            const QString received = makeId();
            records.push_back(record("purchaseOrder", received,
                { { "supplierName", "Kofi Wholesale" }, { "supplierPhone", "024 555 1234" },
                    { "note", "Deliver before noon" }, { "lines", receivedLines },
                    { "createdAt", isoTime(now.addDays(-14)) } }));
            QJsonArray came;
            // Expiry dates pair with receivedLines by position: item 0 expired three days ago,
            // item 5 expires in five days and item 8 in seventy-five.
            const QString dates[] = { day(-3), day(5), day(75) };
            for (qsizetype i = 0; i < receivedLines.size(); ++i)
                came.append(QJsonObject { { "lineId", receivedLines[i].toObject().value("id") },
                    { "quantity", receivedLines[i].toObject().value("quantity") }, { "expiresOn", dates[i] },
                    { "movementId", makeId() } });
            // Uses the same entity id as the create above, with the "receive" operation.
            records.push_back(record("purchaseOrder", received,
                { { "receivedAt", isoTime(now.addDays(-12)) }, { "lines", came } }, "receive"));
            const QString cancelled = makeId();
            records.push_back(record("purchaseOrder", cancelled,
                { { "supplierName", "Ama Distributors" }, { "supplierPhone", "020 444 7788" },
                    { "lines", QJsonArray { line(1, "4", "60.00"), line(2, "10", "9.00") } },
                    { "createdAt", isoTime(now.addDays(-6)) } }));
            // The cancellation targets the order created just above, a day after it was made.
            records.push_back(record("purchaseOrder", cancelled, { { "cancelledAt", isoTime(now.addDays(-5)) } },
                "cancel"));
            records.push_back(record("purchaseOrder", makeId(),
                { { "supplierName", "Makola Traders" }, { "supplierPhone", "+233 27 123 4567" },
                    { "note", "Call before coming" },
                    { "lines", QJsonArray { line(3, "3", "25.00"), line(6, "12", "7.00") } },
                    { "createdAt", isoTime(now.addSecs(-3 * 3600)) } }));
        }

        // The batch is pushed as the owner (the last seller). Access comes from the owner role
        // together with that user's stored access when the user row is found.
        const auto owner = accounts::findUser(c, sellers.last());
        sync::Pusher pusher { businessId, sellers.last(),
            access::effectiveAccess(access::kOwnerRole, owner ? accounts::accessFor(c, *owner) : std::nullopt) };
        // All month records go in one batch; any refused record throws with its message.
        const std::vector<sync::Outcome> outcomes = sync::applyBatch(c, ctx, pusher, records);
        for (const sync::Outcome& outcome : outcomes)
            if (!outcome.success)
                throw std::runtime_error("a demo record was refused: " + outcome.message.toStdString());
        // Runs after the batch, so the products its transfers and counts name already exist.
        openSecondBranch(ctx, c, pusher, businessId, sellers.last(), productIds);
    }

} // namespace

std::vector<Account> seed(Context& ctx, const QString& credentialsFile)
{
    // Phone-to-password map from earlier runs; an entry is updated whenever a password is set
    // here.
    QJsonObject kept = readKept(credentialsFile);
    std::vector<Account> out;

    auto c = ctx.db().acquire();
    sql::Transaction tx(*c);
    // The advisory lock lasts until this transaction ends, so a second service running seed waits
    // here and then finds the shops this one made.
    if (c->dialect() == sql::Dialect::Postgres)
        c->exec(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), { kSeedLockKey });

    // The cloud shop made now, with its people as its tills' sellers.
    QString tradingShop;
    QStringList tradingSellers;
    for (const Shop& shop : kShops) {
        const QString key = QString::fromLatin1(shop.key);
        QString businessId;
        bool madeNow = false;
        // A key whose business no longer exists is treated as missing: the shop is made again and
        // the upsert points the key at the new business.
        const auto meta = c->exec(QStringLiteral("SELECT value FROM service_meta WHERE key = ?"), { key });
        if (!meta.empty() && accounts::businessExists(*c, meta.first().text(u"value"))) {
            businessId = meta.first().text(u"value");
        } else {
            businessId = accounts::createBusiness(
                *c, ctx, { QString::fromUtf8(shop.name), QString::fromLatin1(shop.mode), false });
            madeNow = true;
            // Only a shop made now: an owner's later tax choices are theirs to keep.
            if (shop.tin)
                registerForVat(*c, businessId, QString::fromLatin1(shop.tin));
            c->exec(QStringLiteral("INSERT INTO service_meta (key, value) VALUES (?, ?)"
                                   " ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                { key, businessId });
        }

        for (const Person& person : shop.people) {
            Account account { QString::fromUtf8(shop.name), QString::fromLatin1(shop.mode),
                QString::fromLatin1(person.roleLabel), QString::fromUtf8(person.name),
                QString::fromLatin1(person.phone), QString::fromLatin1(person.email), {} };
            // People are matched by phone. A phone held by a user of another business throws
            // before the commit.
            const auto existing = accounts::findUserByIdentifier(*c, account.phone);
            if (existing && existing->businessId != businessId)
                throw std::runtime_error("the demo phone number " + account.phone.toStdString()
                    + " already belongs to someone outside the demo shop");
            const QString keptPassword = kept.value(account.phone).toString();
            // A kept password is reused only if it still matches the stored hash. Otherwise
            // randomPassword(12) makes a new one, which either replaces the existing user's hash
            // or goes into a new user.
            if (existing && !keptPassword.isEmpty() && ctx.hasher().verify(existing->passwordHash, keptPassword)) {
                account.password = keptPassword;
            } else {
                account.password = crypto::randomPassword(12);
                if (existing) {
                    accounts::storePasswordHash(*c, existing->id, ctx.hasher().hash(account.password), ctx.now());
                } else {
                    accounts::NewUser user;
                    user.businessId = businessId;
                    user.name = account.name;
                    user.phone = account.phone;
                    user.email = account.email;
                    user.password = account.password;
                    if (account.roleLabel == u"Owner") {
                        user.role = access::kOwnerRole;
                    } else {
                        user.role = access::kCashierRole;
                        user.roleId = accounts::presetRoleId(*c, businessId, account.roleLabel.toLower());
                    }
                    accounts::createUser(*c, ctx, user);
                }
                // Only new or changed passwords are written back; entries for other phones already
                // in the file stay as they were.
                kept.insert(account.phone, account.password);
            }
            out.push_back(account);
            // Only a cloud shop made on this run trades, so an existing shop keeps whatever
            // records it has.
            if (madeNow && account.mode == accounts::kModeCloud) {
                if (const auto person = accounts::findUserByIdentifier(*c, account.phone))
                    tradingSellers.prepend(person->id);
                tradingShop = businessId;
            }
        }
    }
    // The file is written before the commit: a password that is stored but not kept
    // would be lost, while one kept but not stored is simply replaced next time.
    writeKept(credentialsFile, kept);
    tx.commit();
    // Runs only when all three cloud people were found, because tradeDemoMonth reads sellers[1] as
    // the manager and the last entry as the owner.
    if (!tradingShop.isEmpty() && tradingSellers.size() == 3)
        // On the same connection: a command's pool may hold only one.
        tradeDemoMonth(ctx, *c, tradingShop, tradingSellers);
    return out;
}

// A heading is written each time the shop name changes, so accounts should arrive grouped by shop,
// as seed returns them. Negative widths in arg left-align each column.
QString describe(const std::vector<Account>& accounts)
{
    QString text;
    QString shop;
    for (const Account& a : accounts) {
        if (a.shopName != shop) {
            shop = a.shopName;
            text += QStringLiteral("  %1 (%2 shop)\n").arg(a.shopName, a.mode);
        }
        text += QStringLiteral("    %1 %2 %3 %4 password: %5\n")
                    .arg(a.roleLabel, -8)
                    .arg(a.name, -14)
                    .arg(a.phone, -11)
                    .arg(a.email, -34)
                    .arg(a.password);
    }
    return text;
}

} // namespace vq::cloud::demo
