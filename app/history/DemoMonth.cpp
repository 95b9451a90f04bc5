/*
 * Writes a demo business's month of trading into the database in one transaction: extra cashier
 * users, restocks, customers, shifts, sales, customer payments, one void, one return and activity
 * entries. It reads the business's products, asks planDemoMonth for a dated plan, then walks the
 * planned sales in order. Before each sale it first replays every payment, undo and shift close
 * due by that sale's time. Every writer is given a clock that reads the shared clock variable,
 * which is moved to each event's time before its write, so records carry the planned times.
 * DemoMonthResult returns counts of what was written.
 */
#include "DemoMonth.h"

#include "Access.h"
#include "ActivityRecorder.h"
#include "CustomerBook.h"
#include "DateTime.h"
#include "DemoActivity.h"
#include "DemoPlan.h"
#include "Money.h"
#include "SaleNumber.h"
#include "LocalDatabase.h"
#include "Returns.h"
#include "SaleCompletion.h"
#include "Shifts.h"
#include "StockAdjustments.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

namespace vq::history {

namespace {

    struct Stocked {
        QString id;
        QString unit;
        Decimal price;
    };

} // namespace

DemoMonthResult seedDemoMonth(LocalDatabase& db, const DemoMonthInput& input)
{
    DemoMonthResult result;
    QList<Stocked> stocked;
    QList<DemoProduct> products;
    // By name, so that the plan does not hang on the ids the catalogue happened to get.
    QList<QJsonObject> catalogue = db.forBusiness(input.businessId).all(Table::Products);
    std::sort(catalogue.begin(), catalogue.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(u"name").toString() < b.value(u"name").toString();
    });
    // stocked and products are filled in step, so a product index from the plan refers to both
    // stocked[i] and sold[i].
    for (const QJsonObject& p : catalogue) {
        // Sets sell through their parts' stock; the demo keeps to plain products.
        if (!p.value(u"setParts").toArray().isEmpty() || p.value(u"deletedAt").isString())
            continue;
        const Decimal price = Decimal::parse(p.value(u"sellingPrice").toString()).value_or(Decimal());
        if (!price.isPositive())
            continue;
        const QString unit = p.value(u"unit").toString(QStringLiteral("piece"));
        stocked.append({ p.value(u"id").toString(), unit, price });
        // The flag passed to the plan is true only when the unit is not "piece" and unitsPerCase
        // is above 1.
        products.append({ price, unit != u"piece" && p.value(u"unitsPerCase").toInt(1) > 1 });
    }
    // With no sellable product or no seller, nothing is written and every count stays zero.
    if (products.isEmpty() || input.sellers.isEmpty())
        return result;
    const DemoMonthPlan plan = planDemoMonth(products, int(input.sellers.size()), input.now, input.seed);
    const QList<Decimal> sold = unitsSold(plan, int(products.size()));

    // Ids from a seeded generator too, in the random UUID form, so the month is the same
    // on every run of the same day.
    QRandomGenerator ids(input.seed ^ 0x5eedu);
    const auto makeId = [&ids] {
        QByteArray bytes(16, '\0');
        for (int i = 0; i < 16; ++i)
            bytes[i] = char(ids.bounded(256));
        // Sets the RFC 4122 version 4 and variant bits, so the seeded bytes read as a random UUID.
        bytes[6] = char((bytes[6] & 0x0f) | 0x40);
        bytes[8] = char((bytes[8] & 0x3f) | 0x80);
        return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
    };
    const QDate today = input.now.toUTC().date();
    // The clock starts at 06:45 UTC thirty days before today; monthStart becomes the createdAt of
    // the cashier users written below.
    QDateTime clock(today.addDays(-30), QTime(6, 45), Qt::UTC);
    const QString monthStart = datetime::toIso(clock);

    // One commit for the month: every writer below runs in a savepoint of it.
    LocalDatabase::Transaction whole(db);
    // Only sellers after the first are written as cashier users; the first seller records the
    // restocks and payments.
    for (qsizetype i = 1; i < input.sellers.size(); ++i)
        whole.tx().put(Table::Users,
            { { "id", input.sellers[i].id }, { "businessId", input.businessId }, { "name", input.sellers[i].name },
                { "role", "cashier" }, { "createdAt", monthStart } });

    catalogue::StockAdjustments adjustments(db, nullptr, [&clock] { return clock; });
    // Each product is restocked by exactly what the plan sells of it, at the month's opening time,
    // so stock covers the month's sales.
    for (qsizetype i = 0; i < stocked.size(); ++i) {
        if (!sold[i].isPositive())
            continue;
        catalogue::AdjustmentInput restock;
        restock.productId = stocked[i].id;
        restock.type = QStringLiteral("restock");
        restock.quantity = sold[i];
        restock.reason = QStringLiteral("Month's delivery from Makola");
        adjustments.record(input.businessId, input.sellers.first().id, restock);
    }

    customers::BookOptions book;
    book.clock = [&clock] { return clock; };
    book.makeId = makeId;
    QStringList customerIds;
    int phone = 0;
    for (const QString& name : demoCustomerNames()) {
        customers::CustomerInput customer;
        customer.name = name;
        // Each customer's number is ++phone times 1111, padded to five digits, so the first ends
        // in 01111.
        customer.phone = QStringLiteral("02445%1").arg(++phone * 1111, 5, 10, QLatin1Char('0'));
        customerIds.append(customers::saveCustomer(db, input.businessId, customer, book).value(u"id").toString());
    }

    const TaxSettings tax = TaxSettings::fromJson(input.tax);
    till::CompletionOptions options;
    options.localShop = true;
    options.clock = [&clock] { return clock; };
    options.makeId = makeId;
    // The manager helper (or the person signed in, when alone) voids and takes returns.
    access::Role managerRole;
    managerRole.id = QStringLiteral("preset-manager");
    managerRole.name = QStringLiteral("Manager");
    managerRole.preset = QStringLiteral("manager");
    managerRole.permissions = access::managerPresetKeys();
    const access::Access managerAccess = access::buildAccess(access::kCashierRole, &managerRole);
    // The manager is the second seller when there is one, otherwise the first.
    const returns::Actor manager { input.businessId, input.sellers.value(1, input.sellers.first()).id, &managerAccess };
    returns::Options undoOptions;
    undoOptions.localShop = true;
    undoOptions.clock = [&clock] { return clock; };
    undoOptions.makeId = makeId;
    // The shop's activity log records the month as its screens would have.
    activity::ActivityRecorder recorder(db, [&clock] { return clock; });
    const auto noteActivity = [&](const QString& actorId, const QString& action, const QString& summary,
                                  std::optional<QString> approverId, const QDateTime& at) {
        activity::ActivityInput entry;
        entry.businessId = input.businessId;
        entry.actorId = actorId;
        entry.action = action;
        entry.summary = summary;
        entry.approvedById = std::move(approverId);
        entry.createdAt = datetime::toIso(at);
        if (recorder.record(entry))
            ++result.activity;
    };
    undoOptions.recordActivity = [&](const till::SaleActivity& done) {
        noteActivity(done.actorId, done.action, done.summary, done.approvedById,
            datetime::parseIso(done.createdAt).value_or(clock));
    };
    QList<till::CompletedSale> made;
    bool voided = false;
    bool returned = false;
    const auto undoUntil = [&](const QDateTime& until) {
        // The void and the return each happen at most once, and only when the plan names a sale
        // already made whose undo time has come.
        if (!voided && plan.voided.sale >= 0 && plan.voided.sale < made.size() && plan.voided.at <= until) {
            clock = plan.voided.at;
            returns::voidSale(db, { manager, made[plan.voided.sale].sale.value(u"id").toString(), plan.voided.reason },
                undoOptions);
            voided = true;
            ++result.voids;
        }
        if (!returned && plan.returned.sale >= 0 && plan.returned.sale < made.size() && plan.returned.at <= until) {
            clock = plan.returned.at;
            returns::ReturnRequest request;
            request.actor = manager;
            request.saleId = made[plan.returned.sale].sale.value(u"id").toString();
            // Returns one unit of the sale's first item.
            request.lines = { { made[plan.returned.sale].items.first().value(u"id").toString(), Decimal(1) } };
            request.reason = plan.returned.reason;
            returns::returnItems(db, request, undoOptions);
            returned = true;
            ++result.returns;
        }
    };
    qsizetype nextPayment = 0;
    const auto paymentsUntil = [&](const QDateTime& until) {
        // nextPayment persists across calls, so each planned payment is recorded once, in plan
        // order.
        for (; nextPayment < plan.payments.size() && plan.payments[nextPayment].at <= until; ++nextPayment) {
            const DemoPayment& paid = plan.payments[nextPayment];
            clock = paid.at;
            customers::PaymentInput payment;
            payment.partyId = customerIds[paid.customer];
            payment.amount = paid.amount.roundMoney().toString();
            payment.paymentMethod = paid.paymentMethod;
            payment.paidOn = datetime::localDateKey(paid.at.toLocalTime());
            customers::recordPayment(db, input.businessId, input.sellers.first().id, payment, book);
            ++result.payments;
        }
    };
    shifts::ShiftService shiftService(db, [&clock] { return clock; }, makeId);
    QList<std::optional<QString>> shiftIds(plan.shifts.size());
    qsizetype nextClosing = 0;
    // Shifts close in closing order. One that no sale opened has no id and is passed over, and
    // since nextClosing still advances, it is never closed later.
    const auto closeShiftsUntil = [&](const QDateTime& until) {
        for (; nextClosing < plan.shiftsByClosing.size() && plan.shifts[plan.shiftsByClosing[nextClosing]].closes <= until;
             ++nextClosing) {
            const int index = plan.shiftsByClosing[nextClosing];
            const DemoShift& shift = plan.shifts[index];
            if (!shiftIds[index])
                continue;
            clock = shift.closes;
            shiftService.end(input.businessId, input.sellers[shift.seller].id);
        }
    };
    for (const DemoSale& planned : plan.sales) {
        paymentsUntil(planned.at);
        undoUntil(planned.at);
        closeShiftsUntil(planned.at);
        std::optional<QString>& shiftId = shiftIds[planned.shift];
        // A shift opens at its planned time when its first sale comes, not before.
        if (!shiftId) {
            clock = plan.shifts[planned.shift].opens;
            shiftId = shiftService
                          .start(input.businessId, input.sellers[planned.seller].id, std::nullopt,
                              QStringLiteral("200"))
                          .id;
            ++result.shifts;
        }
        clock = planned.at;
        till::SaleRequest request;
        request.businessId = input.businessId;
        request.cashierId = input.sellers[planned.seller].id;
        request.shiftId = shiftId;
        request.tax = tax;
        for (const DemoLine& line : planned.lines) {
            const Stocked& p = stocked[line.product];
            const Decimal quantity(line.quantity);
            // Each line total is rounded, and the subtotal is the sum of the rounded lines, so
            // total = subtotal − discount agrees with the lines sent to completeSale.
            const Decimal lineTotal = (p.price * quantity).roundMoney();
            request.items.append({ p.id, quantity, p.unit, p.price, lineTotal, std::nullopt, false });
            request.subtotal += lineTotal;
        }
        request.discount = planned.discount.roundMoney();
        request.total = request.subtotal - request.discount;
        // Dereferences the optional, so every payment method name in the plan must be known to
        // paymentMethodFromName.
        request.paymentMethod = *till::paymentMethodFromName(planned.paymentMethod);
        if (planned.customer >= 0) {
            request.creditCustomerId = customerIds[planned.customer];
            ++result.creditSales;
        }
        made.append(till::completeSale(db, request, options));
        ++result.sales;
        // Discounts beyond a cashier's limit were approved by the manager at the till.
        if (request.discount.isPositive() && planned.seller != 1 && input.sellers.size() > 1) {
            const Decimal percent = (request.discount * Decimal(100) / request.subtotal).rounded(1);
            noteActivity(request.cashierId, QStringLiteral("sale.discounted"),
                QStringLiteral("Gave %1 (%2%) off %3")
                    .arg(formatMoneyAbsolute(request.discount), percent.toShortString(),
                        invoiceNumber(made.last().sale.value(u"id").toString())),
                input.sellers[1].id, planned.at);
        }
    }
    // After the last sale, payments, undos and closes due up to now still run.
    const QDateTime now = input.now.toUTC();
    paymentsUntil(now);
    undoUntil(now);
    closeShiftsUntil(now);
    // Unlike stocked, this list keeps sets and deleted products whenever their price is positive.
    QList<DemoStockItem> named;
    for (const QJsonObject& p : catalogue)
        if (Decimal::parse(p.value(u"sellingPrice").toString()).value_or(Decimal()).isPositive())
            named.append({ p.value(u"name").toString(), Decimal::fromString(p.value(u"sellingPrice").toString()) });
    // Actor indexes 0 to 2 map to sellers; an index with no seller falls back to the first.
    for (const DemoActivityEntry& entry : planDemoActivity(named, now, input.seed))
        noteActivity(input.sellers.value(entry.actor, input.sellers.first()).id, entry.action, entry.summary,
            std::nullopt, entry.at);
    // Commits the whole month at once, so its writes appear together.
    whole.commit();
    return result;
}

} // namespace vq::history
