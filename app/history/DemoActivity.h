#pragma once

// The demo shops' activity over their month of trading, beside the entries their writers
// leave on their own (voids, returns, credit sales): the owner's price changes and the
// stock written off or corrected by hand, so a newcomer who opens "Activity" sees a shop
// at work. Shared by the device's demo and the service's, like the month's plan. A pure
// function of its input and seed. QtCore only.

#include "Decimal.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace vq::history {

struct DemoStockItem {
    QString name;
    Decimal price; // the selling price today
};

struct DemoActivityEntry {
    QString action;
    QString summary;
    int actor = 0; // 0 the owner, 1 the manager, 2 the cashier
    QDateTime at; // UTC, within the month before `now`
};

// About a dozen entries spread over the 30 days before `now`, in time order.
QList<DemoActivityEntry> planDemoActivity(const QList<DemoStockItem>& products, const QDateTime& now, quint32 seed);

} // namespace vq::history
