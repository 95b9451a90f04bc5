/*
 * Builds one shop's report test data in memory as Qt JSON objects, one list per table, inside a
 * Records value. shop() fills products, two branches, per-branch rice stock, users and shifts
 * directly, then calls addSale once per sale. addSale turns a SaleSpec and its ItemSpec lines into
 * one sale object plus one item object per line, appending both to the same Records. vat builds
 * the three-part tax breakdown a sale stores. Every object carries businessId kShop, and money and
 * quantities are decimal strings rather than JSON numbers.
 */
#pragma once

// One shop's records for report tests: sales around midnight in Accra, a whole-sale
// discount over an exempt item, a sale rung up with tax off, a credit note of last week's
// sale, a void today of yesterday's sale, two branches and three cashiers. The device
// tests and the service's tests load the same records, so both must give the same figures.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vq::reports::seed {

// Every record below uses kShop as its businessId; the branch and user ids are the keys that
// sales, shifts and stock rows point at.
inline const QString kShop = QStringLiteral("shop-r");
inline const QString kAccra = QStringLiteral("branch-accra");
inline const QString kKumasi = QStringLiteral("branch-kumasi");
inline const QString kAma = QStringLiteral("user-ama");
inline const QString kKofi = QStringLiteral("user-kofi");
inline const QString kGone = QStringLiteral("user-gone"); // rang up sales, not on this device

// One list per table the tests load; addSale appends to sales and items, and shop() fills the
// other lists itself.
struct Records {
    QList<QJsonObject> sales;
    QList<QJsonObject> items;
    QList<QJsonObject> products;
    QList<QJsonObject> branches;
    QList<QJsonObject> branchStock;
    QList<QJsonObject> shifts;
    QList<QJsonObject> users;
};

// Returns the three tax components in the fixed order NHIL, GETFund, VAT, with rates 2.5, 2.5 and
// 15 on basis "base"; only the amounts change per sale. Nothing here checks that they add up to
// the sale's taxTotal, so callers keep that by hand, e.g. 2.16 + 2.16 + 9.47 = 13.79 for
// s-lastweek.
inline QJsonArray vat(const QString& nhil, const QString& getfund, const QString& vatAmount)
{
    return QJsonArray {
        QJsonObject { { "componentId", "nhil" }, { "name", "NHIL" }, { "rate", "2.5" }, { "basis", "base" },
            { "amount", nhil } },
        QJsonObject { { "componentId", "getfund" }, { "name", "GETFund" }, { "rate", "2.5" }, { "basis", "base" },
            { "amount", getfund } },
        QJsonObject { { "componentId", "vat" }, { "name", "VAT" }, { "rate", "15" }, { "basis", "base" },
            { "amount", vatAmount } },
    };
}

// Filled positionally in shop(), so field order matters: id, createdAt, total, method, cashier,
// branch, tax base, tax total, taxes, discount, returnOfId, voidedAt, shiftId. Left-out fields
// give a cash sale by kAma at kAccra with no tax, no discount, no return link, no void and no
// shift.
struct SaleSpec {
    QString id;
    QString createdAt;
    QString total;
    QString method = QStringLiteral("cash");
    QString cashierId = kAma;
    QString branchId = kAccra;
    QString taxBase = QStringLiteral("0.00");
    QString taxTotal = QStringLiteral("0.00");
    QJsonArray taxes = {};
    QString discount = QStringLiteral("0.00");
    // An empty string means not set: addSale writes JSON null for an empty returnOfId, voidedAt or
    // shiftId.
    QString returnOfId = {};
    QString voidedAt = {};
    QString shiftId = {};
};

// Also filled positionally: product, quantity, unit price, line total, then exempt flag, asking
// price and stored name, the last three optional.
struct ItemSpec {
    QString productId;
    QString quantity;
    QString price;
    QString lineTotal;
    bool exempt = false;
    // Price asked before bargaining, e.g. 90.00 against a sold price of 80.00 on s-midnight's
    // rice; empty becomes null.
    QString asking = {};
    QString storedName = {};
};

// Writes s.total as both subtotal and total and keeps discount as its own field. Status comes from
// voidedAt alone: "voided" whenever a void time is given, otherwise "completed".
inline void addSale(Records& r, const SaleSpec& s, const QList<ItemSpec>& items)
{
    QJsonObject sale { { "id", s.id }, { "businessId", kShop }, { "cashierId", s.cashierId },
        { "branchId", s.branchId }, { "subtotal", s.total }, { "discount", s.discount }, { "total", s.total },
        { "taxBase", s.taxBase }, { "taxTotal", s.taxTotal }, { "taxes", s.taxes }, { "paymentMethod", s.method },
        { "status", s.voidedAt.isEmpty() ? "completed" : "voided" }, { "createdAt", s.createdAt },
        { "returnOfId", s.returnOfId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s.returnOfId) },
        { "voidedAt", s.voidedAt.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s.voidedAt) },
        { "shiftId", s.shiftId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s.shiftId) } };
    r.sales.append(sale);
    // Pre-incremented in the loop, so item ids are 1-based: s-midnight-i1, s-midnight-i2. They
    // stay unique as long as sale ids do.
    int n = 0;
    for (const ItemSpec& i : items) {
        QJsonObject item { { "id", s.id + "-i" + QString::number(++n) }, { "saleId", s.id },
            { "productId", i.productId }, { "quantity", i.quantity }, { "unitPriceAtSale", i.price },
            { "lineTotal", i.lineTotal }, { "taxExempt", i.exempt },
            { "askingPrice", i.asking.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(i.asking) } };
        // The productName key is left out, not set empty, when no stored name is given.
        if (!i.storedName.isEmpty())
            item.insert("productName", i.storedName);
        r.items.append(item);
    }
}

// Uses the id as the sku and an empty barcode. The threshold defaults to JSON null, so a product
// given no threshold, like the eggs, has none.
inline QJsonObject product(const QString& id, const QString& name, const QString& quantity, const QString& cost,
    const QString& unit = QStringLiteral("piece"), int perCase = 1, const QJsonValue& threshold = QJsonValue::Null)
{
    return { { "id", id }, { "businessId", kShop }, { "name", name }, { "sku", id }, { "barcode", "" },
        { "quantityInStock", quantity }, { "costPrice", cost }, { "unit", unit }, { "unitsPerCase", perCase },
        { "lowStockThreshold", threshold }, { "createdAt", "2026-01-01T00:00:00.000Z" } };
}

// "Today" is 2026-03-11, a Wednesday.
inline Records shop()
{
    // Fresh records on every call, so each test loads its own copy.
    Records r;
    // p-milk holds 240 at a cost of 48.00 per carton of 24; p-eggs passes no threshold and so
    // stores null.
    r.products = { product("p-rice", "Rice 5kg", "40", "80.00", "piece", 1, "50"),
        product("p-milk", "Milk tin", "240", "48.00", "carton", 24, "10"),
        product("p-eggs", "Eggs (exempt)", "3", "30.00", "crate", 30),
        product("p-soap", "Soap", "7", "5.00", "piece", 1, "8") };
    r.branches = { { { "id", kAccra }, { "businessId", kShop }, { "name", "Accra" }, { "isDefault", true },
                       { "isActive", true } },
        { { "id", kKumasi }, { "businessId", kShop }, { "name", "Kumasi" }, { "isDefault", false },
            { "isActive", true } } };
    // Only rice has per-branch rows, 4 in Kumasi and 36 in Accra, which sum to the product's 40.
    r.branchStock = { { { "branchId", kKumasi }, { "productId", "p-rice" }, { "businessId", kShop },
                          { "quantity", "4" } },
        { { "branchId", kAccra }, { "productId", "p-rice" }, { "businessId", kShop }, { "quantity", "36" } } };
    // Only kAma and kKofi exist as users, so kGone's sale points at no user record. kAma has role
    // "owner" but no roleName; kKofi has roleName "Cashier".
    r.users = { { { "id", kAma }, { "businessId", kShop }, { "name", "Ama Owusu" }, { "role", "owner" } },
        { { "id", kKofi }, { "businessId", kShop }, { "name", "Kofi Mensah" }, { "role", "cashier" },
            { "roleName", "Cashier" } } };
    // shift-1 has a null logoutAt and is the only shift left open; shift-0 has no openingFloat
    // key.
    r.shifts = { { { "id", "shift-1" }, { "businessId", kShop }, { "cashierId", kAma }, { "branchId", kAccra },
                     { "loginAt", "2026-03-11T07:58:00.000Z" }, { "logoutAt", QJsonValue::Null },
                     { "openingFloat", "200.00" } },
        { { "id", "shift-0" }, { "businessId", kShop }, { "cashierId", kKofi }, { "branchId", kKumasi },
            { "loginAt", "2026-03-10T08:00:00.000Z" }, { "logoutAt", "2026-03-10T18:00:00.000Z" } },
        // Kofi's short shift today, in which he took last week's return.
        { { "id", "shift-2" }, { "businessId", kShop }, { "cashierId", kKofi }, { "branchId", kKumasi },
            { "loginAt", "2026-03-11T12:00:00.000Z" }, { "logoutAt", "2026-03-11T13:00:00.000Z" },
            { "openingFloat", "50" } } };

    // Last week's sale, returned in part today.
    addSale(r, { "s-lastweek", "2026-03-04T12:00:00.000Z", "100.00", "momo", kKofi, kKumasi, "86.21", "13.79",
                   vat("2.16", "2.16", "9.47") },
        { { "p-rice", "1", "100.00", "100.00" } });
    // Yesterday, one millisecond before midnight: voided today.
    addSale(r, { "s-yday", "2026-03-10T23:59:59.999Z", "60.00", "cash", kAma, kAccra, "51.72", "8.28",
                   vat("1.29", "1.29", "5.70"), "0.00", {}, "2026-03-11T09:00:00.000Z" },
        { { "p-rice", "1", "60.00", "60.00" } });
    // Yesterday, kept.
    addSale(r, { "s-yday2", "2026-03-10T18:00:00.000Z", "45.00", "card", kKofi, kKumasi, "38.79", "6.21",
                   vat("0.97", "0.97", "4.27"), "0.00", {}, {}, "shift-0" },
        { { "p-soap", "9", "5.00", "45.00" } });
    // Today at midnight exactly: a whole-sale discount of 10.00 over an exempt item.
    addSale(r, { "s-midnight", "2026-03-11T00:00:00.000Z", "110.00", "cash", kAma, kAccra, "61.99", "9.92",
                   vat("1.55", "1.55", "6.82"), "10.00" },
        { { "p-eggs", "1", "40.00", "40.00", true }, { "p-rice", "1", "80.00", "80.00", false, "90.00" } });
    // Today, bargained, by a cashier this device does not know.
    addSale(r, { "s-gone", "2026-03-11T10:15:00.000Z", "150.00", "momo", kGone, kKumasi, "129.31", "20.69",
                   vat("3.23", "3.23", "14.23") },
        { { "p-milk", "2", "75.00", "150.00", false, "80.00" } });
    // Today, rung up while tax was off.
    addSale(r, { "s-untaxed", "2026-03-11T11:00:00.000Z", "50.00", "credit", kKofi, kAccra },
        { { "p-deleted", "5", "10.00", "50.00", false, {}, {} } });
    // Today: the credit note of last week's sale.
    addSale(r, { "s-return", "2026-03-11T12:30:00.000Z", "-30.00", "momo", kKofi, kKumasi, "-25.86", "-4.14",
                   vat("-0.65", "-0.65", "-2.84"), "0.00", "s-lastweek", {}, "shift-2" },
        { { "p-rice", "-0.3", "100.00", "-30.00" } });
    // Today, last millisecond.
    addSale(r, { "s-late", "2026-03-11T23:59:59.999Z", "20.00", "cash", kAma, kAccra, "17.24", "2.76",
                   vat("0.43", "0.43", "1.90"), "0.00", {}, {}, "shift-1" },
        { { "p-soap", "4", "5.00", "20.00" } });
    // Tomorrow's first millisecond, outside today, in Ama's shift that runs past midnight.
    addSale(r, { "s-tomorrow", "2026-03-12T00:00:00.000Z", "999.00", "cash", kAma, kAccra, "0.00", "0.00", {},
                   "0.00", {}, {}, "shift-1" },
        { { "p-rice", "1", "999.00", "999.00" } });
    // Nine sales in all: one last week, two yesterday, five today and one tomorrow.
    return r;
}

} // namespace vq::reports::seed
