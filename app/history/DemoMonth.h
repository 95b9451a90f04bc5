#pragma once

// A month of believable trading for a demo shop, so that a newcomer who opens Sales
// history, Customers or Reports sees a shop at work rather than an empty page. Written
// through the real writers (completeSale, the customer book's payments, stock restocks),
// from a seeded generator: the same shop on the same day gets the same month.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vq {
class LocalDatabase;
}

namespace vq::history {

struct DemoSeller {
    QString id;
    QString name;
};

struct DemoMonthInput {
    QString businessId;
    // Who sold: the first is the person signed in; the others are kept as the device's
    // people so that their names show.
    QList<DemoSeller> sellers;
    QJsonObject tax; // the business's tax settings
    QDateTime now; // the month ends here
    quint32 seed = 20261214;
};

struct DemoMonthResult {
    int sales = 0;
    int creditSales = 0;
    int payments = 0;
    int voids = 0;
    int returns = 0;
    int shifts = 0;
    int activity = 0; // entries of the activity log
};

// Fills the business on the device with about 30 days of sales ending at `now`: mornings
// and evenings, cash, MoMo, card and credit, a few discounts, credit sales to a handful
// of customers (who are added) with some part payments, one void and one return by the
// manager, and the restocks that carried the stock. The activity log gets the month's
// voids, returns and approved discounts, and the owner's price changes and the stock
// written off or corrected by hand. Everything commits together or not at all. The catalogue must be there.
DemoMonthResult seedDemoMonth(LocalDatabase& db, const DemoMonthInput& input);

} // namespace vq::history
