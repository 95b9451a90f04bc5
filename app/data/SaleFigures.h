#pragma once

// What the reports read of each sale and sale item, kept beside `sales` and `saleItems`
// in two small tables that triggers on those tables fill (SaleFigures.cpp). Every writer
// of a sale or an item (the till, returns and voids, the sync pull, a restore, the demo
// shop) keeps them current without knowing of them, and a report over a year reads a
// few short columns per sale instead of parsing every stored record.
//
// The fields keep the kind the record gave them (a text, a number, or neither) so that
// the reports read them exactly as they read the record itself.

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vq {

// A money or quantity field of a record.
struct FigureAmount {
    enum class Kind : unsigned char { Absent, Text, Number };
    Kind kind = Kind::Absent; // Absent also for null, true/false, lists and objects
    std::string text; // UTF-8, when a text
    double number = 0; // when a number
};

struct SaleItemFigures {
    std::string id;
    std::string productId; // empty unless the item names it as a text
    std::string productName; // likewise
    FigureAmount quantity;
    FigureAmount lineTotal;
    FigureAmount unitPriceAtSale;
    FigureAmount askingPrice;
    bool taxExempt = false;
};

struct SaleFigures {
    std::string id;
    std::string createdAt; // empty unless a text
    std::string cashierId; // likewise
    std::string branchId; // likewise
    std::string paymentMethod; // likewise
    bool isReturn = false; // `returnOfId` is a non-empty text
    FigureAmount total;
    FigureAmount taxBase;
    FigureAmount taxTotal;
    // The sale's items by id. Only the first `itemCount` entries are this sale's: the
    // list is reused from one sale to the next.
    std::vector<SaleItemFigures> items;
    size_t itemCount = 0;
};

// Which sales a figure read visits: those of the business made inside [from, to] (ISO
// texts, compared as texts), not voided, and of the cashier and branch when given; oldest
// first (then by id), or newest first (equal times still by id), as the report adds them.
struct SaleFiguresFilter {
    enum class Order : unsigned char { OldestFirst, NewestFirst };
    QString from;
    QString to;
    std::optional<QString> cashierId;
    std::optional<QString> branchId;
    Order order = Order::OldestFirst;
};

} // namespace vq
