/*
 * Holds the sales history's rules apart from the screen. deviceList turns a request into a
 * SalesFilter, reads one page from the device and adds seller and product names. cloudMayBeShown,
 * cloudQuery and pageFromCloud cover asking for the cloud's page and reading it, and
 * keepDeviceVoids lays this device's voids over that page.
 */
#include "SalesHistory.h"

#include "CloudApi.h"
#include "LocalDatabase.h"
#include "Outbox.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace vq::history {

DayBounds dayBounds(const QDate& day)
{
    const QString date = day.toString(Qt::ISODate);
    // Both ends are inclusive, so the day's last millisecond is the upper end.
    return { date + QStringLiteral("T00:00:00.000Z"), date + QStringLiteral("T23:59:59.999Z") };
}

SalesPage deviceList(const LocalDatabase& db, const DeviceListRequest& request)
{
    SalesPage out;
    // Page and size are floored at 1, and the offset is computed in qint64; page 3 at 20 a page
    // skips 40 rows.
    out.page = std::max(1, request.page);
    out.pageSize = std::max(1, request.pageSize);

    SalesFilter filter;
    // Own-only forces the seller filter to the person asking; for any other seller it returns an
    // empty page with total 0.
    if (request.ownOnly) {
        // Asking for another seller's sales without the right finds none.
        if (request.cashierId && *request.cashierId != request.userId)
            return out;
        filter.cashierId = request.userId;
    } else {
        filter.cashierId = request.cashierId;
    }
    filter.shiftId = request.shiftId;
    // A picked day wins over a report's from/to window.
    if (request.day) {
        const DayBounds bounds = dayBounds(*request.day);
        filter.from = bounds.from;
        filter.to = bounds.to;
    } else {
        filter.from = request.from;
        filter.to = request.to;
    }
    filter.text = request.search.trimmed().toLower();
    // numberPart is taken from the already lower-cased text and is empty when that text is not
    // hexadecimal.
    if (!filter.text.isEmpty())
        filter.numberPart = numberPart(filter.text);

    const auto shop = db.forBusiness(request.businessId);
    const SalesSlice slice = shop.sales(filter, qint64(out.page - 1) * out.pageSize, out.pageSize);
    out.total = slice.total;
    out.totalExact = slice.totalExact;

    // Names for the page only: sellers from the device's people, products by their
    // current name.
    QHash<QString, QString> sellers;
    QHash<QString, std::optional<QString>> products;
    // Loops by value, so the names are added to a copy, and that copy goes into the page.
    for (QJsonObject sale : slice.sales) {
        const QString saleId = sale.value(u"id").toString();
        const QString cashierId = sale.value(u"cashierId").toString();
        // Each seller is looked up once per page, and an empty id caches an empty name without a
        // read. An empty name keeps the record's own cashierName, or gives "Unknown" when that is
        // blank too.
        if (!sellers.contains(cashierId)) {
            const auto user = cashierId.isEmpty() ? std::nullopt : shop.get(Table::Users, cashierId);
            sellers.insert(cashierId, user ? user->value(u"name").toString() : QString());
        }
        const QString seller = sellers.value(cashierId);
        if (!seller.isEmpty())
            sale.insert(QStringLiteral("cashierName"), seller);
        else if (sale.value(u"cashierName").toString().isEmpty())
            sale.insert(QStringLiteral("cashierName"), QStringLiteral("Unknown"));

        QJsonArray items;
        for (QJsonObject item : db.reader().where(Table::SaleItems, u"saleId", saleId)) {
            const QString productId = item.value(u"productId").toString();
            // A missing product is cached as nullopt, so its item keeps whatever productName it
            // already had.
            if (!products.contains(productId)) {
                const auto product = productId.isEmpty() ? std::nullopt : shop.get(Table::Products, productId);
                products.insert(productId,
                    product ? std::optional<QString>(product->value(u"name").toString()) : std::nullopt);
            }
            if (const auto& name = products.value(productId))
                item.insert(QStringLiteral("productName"), *name);
            items.append(item);
        }
        sale.insert(QStringLiteral("items"), items);
        out.items.append(sale);
    }
    return out;
}

bool cloudMayBeShown(const LocalDatabase& db, const QString& businessId, bool localShop, const QDateTime& now)
{
    if (localShop)
        return false;
    // Only pending sales and credit notes ("saleReturn") count; other kinds that wait to be sent
    // do not hold the cloud back.
    return !Outbox::hasRecentPending(
        db.reader(), businessId, { QStringLiteral("sale"), QStringLiteral("saleReturn") }, now);
}

CloudQuery cloudQuery(const DeviceListRequest& request, const std::optional<QString>& branchId)
{
    CloudQuery query;
    query.addQueryItem(QStringLiteral("page"), QString::number(std::max(1, request.page)));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(std::max(1, request.pageSize)));
    const QString search = request.search.trimmed();
    if (!search.isEmpty())
        query.addQueryItem(QStringLiteral("search"), search);
    // A day is sent as a custom range with from and to both that day; the request's from/to window
    // is not sent.
    if (request.day) {
        const QString day = request.day->toString(Qt::ISODate);
        query.addQueryItem(QStringLiteral("range"), QStringLiteral("custom"));
        query.addQueryItem(QStringLiteral("from"), day);
        query.addQueryItem(QStringLiteral("to"), day);
    }
    if (branchId)
        query.addQueryItem(QStringLiteral("branchId"), *branchId);
    return query;
}

std::optional<SalesPage> pageFromCloud(const QJsonObject& answer)
{
    if (!answer.value(u"items").isArray())
        return std::nullopt;
    SalesPage page;
    for (const QJsonValue& item : answer.value(u"items").toArray())
        if (item.isObject())
            page.items.append(item.toObject());
    // A missing total falls back to the number of items on this page. totalExact stays true, and
    // items that are not objects are dropped.
    page.total = qint64(answer.value(u"total").toDouble(double(page.items.size())));
    page.page = answer.value(u"page").toInt(1);
    page.pageSize = answer.value(u"pageSize").toInt(kFirstPageSize);
    return page;
}

void keepDeviceVoids(SalesPage& page, const LocalDatabase& db, const QString& businessId)
{
    const auto shop = db.forBusiness(businessId);
    for (QJsonObject& sale : page.items) {
        // This only turns a sale to voided, never back: a sale voided in the cloud, or not known
        // on this device, is left as the cloud gave it.
        if (sale.value(u"status").toString() == u"voided")
            continue;
        const auto device = shop.get(Table::Sales, sale.value(u"id").toString());
        if (!device || device->value(u"status").toString() != u"voided")
            continue;
        sale.insert(QStringLiteral("status"), QStringLiteral("voided"));
        sale.insert(QStringLiteral("voidedAt"), device->value(u"voidedAt"));
        sale.insert(QStringLiteral("voidReason"), device->value(u"voidReason"));
    }
}

QString paymentLabel(const QString& method)
{
    if (method == u"cash")
        return QStringLiteral("Cash");
    if (method == u"momo")
        return QStringLiteral("Mobile Money");
    if (method == u"card")
        return QStringLiteral("Card");
    if (method == u"credit")
        return QStringLiteral("On credit");
    // Any other method is shown as its raw text.
    return method;
}

} // namespace vq::history
