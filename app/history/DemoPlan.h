#pragma once

// The plan of a demo shop's month of trading, shared by the device (which writes it
// through completeSale) and the cloud service (which applies it as a till's pushes), so
// both demo shops trade alike. A pure function of its input and seed. QtCore only.

#include "Decimal.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace vq::history {

struct DemoProduct {
    Decimal price;
    bool bulky = false; // a carton, crate or bag: sold one at a time
};

struct DemoLine {
    int product; // index into the products given
    int quantity; // in the product's unit
};

struct DemoSale {
    QDateTime at; // UTC
    int seller; // index into the sellers; 0 sells most
    QList<DemoLine> lines;
    QString paymentMethod; // cash, momo, card or credit
    int customer = -1; // index into the customers, for credit
    Decimal discount; // off the whole sale
    int shift = -1; // index into the shifts: the seller's shift of that day
};

// A seller's shift on a day they sell: opened with a float a little before their first
// sale of the day, closed a little after their last (never after the plan's `now`).
struct DemoShift {
    int seller;
    QDateTime opens;
    QDateTime closes;
};

struct DemoPayment {
    QDateTime at;
    int customer;
    Decimal amount;
    QString paymentMethod; // cash or momo
};

// A sale undone later: voided a few minutes after (rung up twice), or one piece of its
// first line brought back the next day.
struct DemoUndo {
    int sale = -1; // index into the sales; -1: none
    QDateTime at;
    QString reason;
};

struct DemoMonthPlan {
    QList<DemoSale> sales; // in time order
    QList<DemoPayment> payments; // in time order
    QList<DemoShift> shifts; // in the order they open
    QList<int> shiftsByClosing; // indexes into the shifts, in the order they close
    DemoUndo voided;
    DemoUndo returned;
};

// The names of the demo shops' credit customers.
QStringList demoCustomerNames();

// About 30 days of sales ending at `now`: a morning and an evening rush each day (Sundays
// quieter), one to four lines each, cheap everyday lines more often than bags and cartons,
// mostly cash and MoMo, some card, some credit, one sale in twelve with a cedi or two off,
// now and then a credit customer paying half of what they owe a day later, one cash sale
// of about a week ago voided and one piece of another sale of that week returned.
DemoMonthPlan planDemoMonth(const QList<DemoProduct>& products, int sellers, const QDateTime& now, quint32 seed);

// Each product's units sold by the plan, by index.
QList<Decimal> unitsSold(const DemoMonthPlan& plan, int products);

} // namespace vq::history
