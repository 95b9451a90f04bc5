/*
 * Derives a month of demo trading from one seeded QRandomGenerator, so equal products, seller
 * count, `now` and seed give an equal plan. planDemoMonth walks 30 UTC days of two rushes and
 * draws each sale. It keeps a running balance per credit customer to derive part payments, then
 * picks one sale to void and one to return, and gives each seller one shift per day they sell.
 * unitsSold totals a finished plan's quantities by product.
 */
#include "DemoPlan.h"

#include <QMap>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace vq::history {

QStringList demoCustomerNames()
{
    return { QStringLiteral("Auntie Esi Quaye"), QStringLiteral("Kwabena Frimpong"),
        QStringLiteral("Mama Adjoa Chop Bar"), QStringLiteral("Yaw Sarpong") };
}

DemoMonthPlan planDemoMonth(const QList<DemoProduct>& products, int sellers, const QDateTime& now, quint32 seed)
{
    DemoMonthPlan plan;
    // No products or no seller gives an empty plan; this also keeps totalWeight above zero for
    // bounded().
    if (products.isEmpty() || sellers < 1)
        return plan;
    QRandomGenerator random(seed);
    QList<int> weights;
    int totalWeight = 0;
    // Prices 5, 30 and 100 weigh 6, 3 and 1 (total 10); pickProduct rolls 0..9 and subtracts
    // weights in order, so roll 7 goes to 1, then -2, picking the second product.
    for (const DemoProduct& p : products) {
        // Cheap everyday lines sell more often than a bag of rice or a carton of milk.
        const int weight = p.price < Decimal(20) ? 6 : p.price < Decimal(60) ? 3 : 1;
        weights.append(weight);
        totalWeight += weight;
    }
    const auto pickProduct = [&] {
        int roll = int(random.bounded(totalWeight));
        for (int i = 0; i < weights.size(); ++i) {
            roll -= weights[i];
            if (roll < 0)
                return i;
        }
        return int(weights.size()) - 1;
    };
    const int customers = int(demoCustomerNames().size());
    // Each credit customer's balance over the whole month; part payments are halves of this
    // running balance, not of one sale.
    QList<Decimal> owing(customers);

    const QDateTime end = now.toUTC();
    const QDate today = end.date();
    for (int back = 29; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        const bool sunday = day.dayOfWeek() == 7;
        // Minutes after midnight, 07:30-11:30 and 16:30-20:00; a rush has 3 to 6 sales, or 1 to 3
        // on a Sunday.
        for (const auto& [from, to] : { std::pair { 7 * 60 + 30, 11 * 60 + 30 }, std::pair { 16 * 60 + 30, 20 * 60 } }) {
            const int count = (sunday ? 1 : 3) + int(random.bounded(sunday ? 3 : 4));
            QList<DemoSale> rush;
            for (int n = 0; n < count; ++n) {
                const int minute = from + int(random.bounded(to - from));
                DemoSale sale;
                sale.at = QDateTime(
                    day, QTime(minute / 60, minute % 60, int(random.bounded(60)), int(random.bounded(1000))), Qt::UTC);
                const int roll = int(random.bounded(10));
                // Rolls 0-4 go to seller 0 and the rest spread over the others: with 3 sellers,
                // roll 7 gives 1 + 7 % 2 = 2.
                sale.seller = sellers == 1 || roll < 5 ? 0 : 1 + roll % (sellers - 1);
                // A repeated product is skipped, so a sale can get fewer lines than drawn, but the
                // first pick always stays and no sale is left without lines.
                const int lines = 1 + int(random.bounded(random.bounded(3) == 0 ? 4 : 2));
                QSet<int> used;
                for (int l = 0; l < lines; ++l) {
                    const int product = pickProduct();
                    if (used.contains(product))
                        continue;
                    used.insert(product);
                    sale.lines.append({ product,
                        products[product].bulky ? 1 : 1 + int(random.bounded(random.bounded(4) == 0 ? 5 : 2)) });
                }
                // 52% cash, 26% MoMo, 9% card and 13% credit.
                const int pay = int(random.bounded(100));
                sale.paymentMethod = pay < 52 ? QStringLiteral("cash")
                    : pay < 78                ? QStringLiteral("momo")
                    : pay < 87                ? QStringLiteral("card")
                                              : QStringLiteral("credit");
                if (sale.paymentMethod == u"credit")
                    sale.customer = int(random.bounded(customers));
                if (random.bounded(12) == 0)
                    sale.discount = Decimal(random.bounded(2) ? 1 : 2);
                if (sale.at <= end)
                    rush.append(sale);
            }
            // Times are drawn unordered; sorting each rush, then appending rushes and days in
            // order, keeps plan.sales in time order.
            std::sort(rush.begin(), rush.end(), [](const DemoSale& a, const DemoSale& b) { return a.at < b.at; });
            for (DemoSale& sale : rush) {
                Decimal subtotal;
                for (const DemoLine& line : sale.lines)
                    subtotal += (products[line.product].price * Decimal(line.quantity)).roundMoney();
                // A subtotal of 2 with 2 off drops the discount to zero.
                if (!(sale.discount < subtotal))
                    sale.discount = Decimal();
                if (sale.customer >= 0) {
                    owing[sale.customer] += subtotal - sale.discount;
                    // Now and then the customer comes back a day later and pays half.
                    if (random.bounded(3) == 0) {
                        const QDateTime paidAt = sale.at.addSecs(86400 + int(random.bounded(3600)));
                        // Owing 30.00 pays 15.00 and leaves 15.00; a payment that would fall after
                        // `now` is not made and the balance stays.
                        const Decimal half = (owing[sale.customer] * Decimal::fromString(std::string_view("0.5"))).roundMoney();
                        if (paidAt <= end && half.isPositive()) {
                            plan.payments.append({ paidAt, sale.customer, half,
                                random.bounded(2) ? QStringLiteral("momo") : QStringLiteral("cash") });
                            owing[sale.customer] = owing[sale.customer] - half;
                        }
                    }
                }
                plan.sales.append(sale);
            }
        }
    }
    // Payments fall a day plus up to an hour after their sale, so their order can differ from the
    // order of the sales.
    std::sort(plan.payments.begin(), plan.payments.end(),
        [](const DemoPayment& a, const DemoPayment& b) { return a.at < b.at; });

    // The undone sales: of a week ago, paid at once (a credit sale's balance is left
    // alone), the return of a piece sold loose.
    const QDateTime weekAgo = end.addDays(-7);
    // The first eligible sale is voided four minutes later; a later one whose first line is not
    // bulky is returned a day and two hours later, unless that passes `now`, in which case the
    // return is cleared and the search goes on.
    for (int i = 0; i < plan.sales.size() && (plan.voided.sale < 0 || plan.returned.sale < 0); ++i) {
        const DemoSale& sale = plan.sales[i];
        if (sale.at < weekAgo || sale.paymentMethod == u"credit" || !sale.discount.isZero())
            continue;
        if (plan.voided.sale < 0) {
            plan.voided = { i, sale.at.addSecs(240), QStringLiteral("Rung up twice") };
        } else if (!products[sale.lines.first().product].bulky) {
            plan.returned = { i, sale.at.addDays(1).addSecs(7200), QStringLiteral("Damaged packet, customer brought it back") };
            if (plan.returned.at > end)
                plan.returned = {};
        }
    }
    // One shift per seller and day, in the order they open.
    QMap<std::pair<QDate, int>, int> shiftOf;
    // Keyed by UTC date and seller, so a seller's morning and evening sales share one shift;
    // because sales are in time order, each shift is appended at its first sale, opens ten minutes
    // before it, and its close tracks the last sale.
    for (DemoSale& sale : plan.sales) {
        const std::pair<QDate, int> key { sale.at.date(), sale.seller };
        auto found = shiftOf.find(key);
        if (found == shiftOf.end()) {
            found = shiftOf.insert(key, int(plan.shifts.size()));
            plan.shifts.append({ sale.seller, sale.at.addSecs(-10 * 60), sale.at });
        }
        sale.shift = *found;
        DemoShift& shift = plan.shifts[sale.shift];
        shift.closes = std::max(shift.closes, sale.at);
    }
    for (DemoShift& shift : plan.shifts)
        shift.closes = std::min(shift.closes.addSecs(25 * 60), now.toUTC());
    plan.shiftsByClosing.resize(plan.shifts.size());
    std::iota(plan.shiftsByClosing.begin(), plan.shiftsByClosing.end(), 0);
    // Stable, so shifts closing at the same moment, as several capped at `now` may, keep their
    // opening order.
    std::stable_sort(plan.shiftsByClosing.begin(), plan.shiftsByClosing.end(),
        [&plan](int a, int b) { return plan.shifts[a].closes < plan.shifts[b].closes; });
    return plan;
}

QList<Decimal> unitsSold(const DemoMonthPlan& plan, int products)
{
    QList<Decimal> sold(products);
    for (const DemoSale& sale : plan.sales)
        for (const DemoLine& line : sale.lines)
            sold[line.product] += Decimal(line.quantity);
    return sold;
}

} // namespace vq::history
