#pragma once

// The sales history's rules without the screen: the device's list of sales (search,
// day, seller, shift, own sales only, paging), the question whether the cloud's list
// may be shown over it, and how the cloud's list is asked for and read. QtCore only, so
// the list can be tested and measured on a database file alone.

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "SaleNumber.h"

#include <optional>

namespace vq {
class LocalDatabase;
struct CloudQuery;
}

namespace vq::history {

// The list's first page size.
inline constexpr int kFirstPageSize = 20;

// A picked day runs from 00:00:00.000 to 23:59:59.999 UTC, which is Ghana time.
struct DayBounds {
    QString from;
    QString to;
};
DayBounds dayBounds(const QDate& day);

struct DeviceListRequest {
    QString businessId;
    // Without `sales.viewAll` a person sees only the sales they made.
    bool ownOnly = true;
    QString userId;
    int page = 1;
    int pageSize = kFirstPageSize;
    QString search;
    std::optional<QString> cashierId;
    std::optional<QString> shiftId;
    std::optional<QDate> day;
    // A report's window instead of a day (ISO texts, both inclusive).
    std::optional<QString> from;
    std::optional<QString> to;
};

// One page of listed sales: each the sale record with `cashierName` and `items` (each
// item with `productName` = the product's current name on the device, else its own).
struct SalesPage {
    QList<QJsonObject> items;
    qint64 total = 0;
    // False when the device stopped counting a long list: `total` is then a lower bound.
    bool totalExact = true;
    int page = 1;
    int pageSize = kFirstPageSize;
};

// The device's list: every sale of the business on the device from every branch,
// credit notes and voided sales included.
SalesPage deviceList(const LocalDatabase& db, const DeviceListRequest& request);

// Whether the cloud's list may replace the device's: never for a local shop, nor while
// a sale or credit note made in the last 24 hours still waits to be sent, so a sale just
// made is never hidden behind an older cloud copy.
bool cloudMayBeShown(const LocalDatabase& db, const QString& businessId, bool localShop, const QDateTime& now);

// The query of GET /sales for a request: page, page size, the search when not blank,
// the picked day as a custom range, and the branch being read.
CloudQuery cloudQuery(const DeviceListRequest& request, const std::optional<QString>& branchId);

// The cloud's answer as a page; nothing when it is not the answer of a list.
std::optional<SalesPage> pageFromCloud(const QJsonObject& answer);

// A sale voided on this device before the void reached the cloud still shows as voided,
// with the device's time and reason.
void keepDeviceVoids(SalesPage& page, const LocalDatabase& db, const QString& businessId);

// How this screen names a payment method: "Cash", "Mobile Money", "Card", "On credit".
QString paymentLabel(const QString& method);

} // namespace vq::history
