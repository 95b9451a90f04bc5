#pragma once

// What the customer's screen shows, and the messages that carry it between the till and
// the customer's window. A view is built from the cart as the till already worked it out,
// and holds only what the customer may see: names, quantities, selling prices and totals.
// Cost prices, lowest prices and bargaining notes stay on the till; a test reads every
// field of the JSON to make sure of it.

#include "Cart.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vq::till {
struct CartView;
}

namespace vq::customerscreen {

// The channel both windows share; every window of the program on this computer hears it.
inline const QString kChannelName = QStringLiteral("vendorquill-customer-screen");
// How long the thank-you stays after a sale, unless the next sale starts sooner.
inline constexpr int kThanksMs = 8000;

enum class ViewKind { Idle, Cart, Thanks };

struct Shop {
    QString id;
    QString name;
    std::optional<QString> logoUrl;
    QString themeId = QStringLiteral("default");
    QString typography = QStringLiteral("sora-inter");

    static Shop fromBusiness(const QJsonObject& business);
    bool operator==(const Shop&) const = default;
};

struct Line {
    QString name;
    QString quantity; // "2 cartons", "1 carton", "3"
    QString unitPrice; // two decimals
    QString total; // two decimals, as the cart shows it under its discount mode
    std::optional<QString> note; // "12.5% off", "Bulk price"
    bool operator==(const Line&) const = default;
};

struct TaxLine {
    QString label; // "VAT 15%"
    QString amount; // two decimals
    bool operator==(const TaxLine&) const = default;
};

// Money travels as plain decimal text with two decimals, as everywhere else in the
// program's records; the page formats it.
struct CustomerView {
    ViewKind kind = ViewKind::Idle;
    std::optional<Shop> shop;
    QList<Line> lines;
    QString subtotal;
    std::optional<QString> discount;
    QList<TaxLine> taxes;
    std::optional<QString> taxTotal;
    QString total;
    QString paymentMethod; // "Cash", "MoMo", "Card", "Credit"

    QJsonObject toJson() const;
    // Nothing for a document that is not a view (a message from an older or broken sender).
    static std::optional<CustomerView> fromJson(const QJsonObject& json);
    bool operator==(const CustomerView&) const = default;
};

// "2 cartons", "1 carton", "3", "0.5 kg": the quantity, and for any unit but pieces the
// unit's word, singular for exactly one.
QString quantityText(const Decimal& quantity, const QString& unit);

// "12.5% off" for a per-item discount, else "Bulk price" for a line at a bulk price.
std::optional<QString> lineNote(const till::CartLine& line, till::DiscountMode mode);

CustomerView idleView(const std::optional<Shop>& shop);
CustomerView thanksView(const std::optional<Shop>& shop, const Decimal& total, const QString& paymentMethod);
// `idle` for an empty cart, else `cart` with the cart's own totals. `allowsDiscounts` is the
// till's switch: a discount that is not allowed is never shown, whatever was typed.
CustomerView cartView(const std::optional<Shop>& shop, const till::CartState& state, const till::CartView& derived);

// The two messages of the channel.
QJsonObject viewMessage(const CustomerView& view);
QJsonObject helloMessage();

} // namespace vq::customerscreen
