/*
 * Builds what the customer's screen shows from a cart the till has already priced, and turns it to
 * and from the JSON carried in channel messages. cartView walks the cart's lines and takes totals,
 * taxes and discount from the derived CartView rather than working them out again. toJson writes
 * only the fields a view's kind uses, and fromJson reads them back in the same tiers, refusing any
 * document whose money fields are not decimal text. Money is rounded and turned to text once here,
 * so the page only formats strings.
 */
#include "CustomerView.h"

#include "CartView.h"
#include "Units.h"

#include <QJsonArray>

namespace vq::customerscreen {

namespace {

// Absent text becomes JSON null rather than a missing key, and optionalText reads that null back
// as nothing.
QJsonValue orNull(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Only a JSON string counts. Null, a number or a missing key all give nullopt, which is how
// toJson's nulls come back as empty optionals.
std::optional<QString> optionalText(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Gives the wire name of each kind, and kindFrom is its inverse, so a view survives the round
// trip. The trailing empty return covers a value outside the enum, and kindFrom then refuses that
// empty name.
QString kindName(ViewKind kind)
{
    switch (kind) {
    case ViewKind::Idle:
        return QStringLiteral("idle");
    case ViewKind::Cart:
        return QStringLiteral("cart");
    case ViewKind::Thanks:
        return QStringLiteral("thanks");
    }
    return {};
}

// An unknown or missing name gives nullopt, which makes fromJson reject the whole message.
std::optional<ViewKind> kindFrom(const QString& name)
{
    if (name == u"idle")
        return ViewKind::Idle;
    if (name == u"cart")
        return ViewKind::Cart;
    if (name == u"thanks")
        return ViewKind::Thanks;
    return std::nullopt;
}

// The shop travels under the same keys Shop::fromBusiness reads, so shopFrom on the far side
// rebuilds it through that function. A missing logo is sent as null.
QJsonObject shopJson(const Shop& shop)
{
    return { { "id", shop.id }, { "name", shop.name }, { "logoUrl", orNull(shop.logoUrl) },
        { "themeId", shop.themeId }, { "typography", shop.typography } };
}

// A null or non-object value gives no shop at all rather than an empty one.
std::optional<Shop> shopFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    return Shop::fromBusiness(value.toObject());
}

// Rounds to money before turning it to text, so every amount in a view has the two-decimal form
// the header describes.
QString money(const Decimal& amount)
{
    return amount.roundMoney().toString();
}

} // namespace

// Empty logo, theme or typography text leaves that field unset or at its default ("default",
// "sora-inter"), so a business record without them still gives a usable shop.
Shop Shop::fromBusiness(const QJsonObject& business)
{
    Shop shop;
    shop.id = business.value(u"id").toString();
    shop.name = business.value(u"name").toString();
    const QString logo = business.value(u"logoUrl").toString();
    if (!logo.isEmpty())
        shop.logoUrl = logo;
    const QString theme = business.value(u"themeId").toString();
    if (!theme.isEmpty())
        shop.themeId = theme;
    const QString typography = business.value(u"typography").toString();
    if (!typography.isEmpty())
        shop.typography = typography;
    return shop;
}

// Example: quantity 2 with the unit "carton" gives "2 " plus the plural word, and quantity exactly
// 1 asks for the singular. An unknown unit name, or pieces, shows just the number, "3".
QString quantityText(const Decimal& quantity, const QString& unit)
{
    const QString amount = quantity.toShortString();
    const std::optional<catalogue::Unit> known = catalogue::unitFromName(unit);
    if (!known || *known == catalogue::Unit::Piece)
        return amount;
    return amount + u' ' + catalogue::unitWordFor(*known, quantity == Decimal(1));
}

std::optional<QString> lineNote(const till::CartLine& line, till::DiscountMode mode)
{
    if (mode == till::DiscountMode::PerItem) {
        const Decimal percent = till::usablePercent(line.discountPercent);
        if (percent.isPositive())
            return percent.rounded(2).normalized().toShortString() + QStringLiteral("% off");
    }
    if (till::isBulkPriced(line))
        return QStringLiteral("Bulk price");
    return std::nullopt;
}

CustomerView idleView(const std::optional<Shop>& shop)
{
    CustomerView view;
    view.kind = ViewKind::Idle;
    view.shop = shop;
    return view;
}

CustomerView thanksView(const std::optional<Shop>& shop, const Decimal& total, const QString& paymentMethod)
{
    CustomerView view;
    view.kind = ViewKind::Thanks;
    view.shop = shop;
    view.total = money(total);
    view.paymentMethod = paymentMethod;
    return view;
}

// An empty cart shows as idle, not as a cart of nothing. Lines come from state, and their totals
// from derived by index. When derived has fewer lines than state, each missing total is worked out
// again with lineDisplayTotal under the cart's discount mode, so every line still gets a total.
CustomerView cartView(const std::optional<Shop>& shop, const till::CartState& state, const till::CartView& derived)
{
    if (state.lines.isEmpty())
        return idleView(shop);
    CustomerView view;
    view.kind = ViewKind::Cart;
    view.shop = shop;
    view.lines.reserve(state.lines.size());
    for (qsizetype i = 0; i < state.lines.size(); ++i) {
        const till::CartLine& line = state.lines[i];
        Line shown;
        shown.name = line.name;
        shown.quantity = quantityText(line.quantity, line.unit);
        shown.unitPrice = money(line.unitPriceAtSale);
        shown.total = money(i < derived.lines.size() ? derived.lines[i].displayTotal
                                                     : till::lineDisplayTotal(line, state.discountMode));
        shown.note = lineNote(line, state.discountMode);
        view.lines.append(std::move(shown));
    }
    const till::CartTotals& totals = derived.totals;
    view.subtotal = money(totals.subtotal);
    // The discount shows only when the till allows discounts and the amount is above zero, so a
    // typed discount under a switch that forbids it never reaches the customer.
    if (derived.allowsDiscounts && totals.discount.isPositive())
        view.discount = money(totals.discount);
    // Tax rows and the tax total appear only while tax is active. Otherwise taxes stays empty and
    // taxTotal unset, and toJson sends null for it.
    if (derived.taxActive) {
        for (const TaxRow& row : derived.taxRows)
            view.taxes.append({ row.label, money(row.amount) });
        view.taxTotal = money(totals.tax.total);
    }
    view.total = money(totals.total);
    view.paymentMethod = till::paymentMethodLabel(state.paymentMethod);
    return view;
}

// Idle carries only kind and shop. Thanks adds total and payment method, and cart adds lines,
// subtotal, discount, taxes and tax total as well. Optional fields go as null rather than being
// left out.
QJsonObject CustomerView::toJson() const
{
    QJsonObject json { { "kind", kindName(kind) },
        { "shop", shop ? QJsonValue(shopJson(*shop)) : QJsonValue(QJsonValue::Null) } };
    if (kind == ViewKind::Cart) {
        QJsonArray shownLines;
        for (const Line& line : lines)
            shownLines.append(QJsonObject { { "name", line.name }, { "quantity", line.quantity },
                { "unitPrice", line.unitPrice }, { "total", line.total }, { "note", orNull(line.note) } });
        QJsonArray taxRows;
        for (const TaxLine& tax : taxes)
            taxRows.append(QJsonObject { { "label", tax.label }, { "amount", tax.amount } });
        json.insert("lines", shownLines);
        json.insert("subtotal", subtotal);
        json.insert("discount", orNull(discount));
        json.insert("taxes", taxRows);
        json.insert("taxTotal", orNull(taxTotal));
    }
    if (kind != ViewKind::Idle) {
        json.insert("total", total);
        json.insert("paymentMethod", paymentMethod);
    }
    return json;
}

// Reads in the same tiers toJson writes: an unknown kind rejects the message, idle stops after the
// shop, and thanks stops after total and payment method. Any line price, line total, tax amount or
// total that is not decimal text rejects the whole view, while a text field such as a name just
// reads as empty when it is absent.
std::optional<CustomerView> CustomerView::fromJson(const QJsonObject& json)
{
    const std::optional<ViewKind> kind = kindFrom(json.value(u"kind").toString());
    if (!kind)
        return std::nullopt;
    CustomerView view;
    view.kind = *kind;
    view.shop = shopFrom(json.value(u"shop"));
    if (view.kind == ViewKind::Idle)
        return view;
    // Money that is not a number would show as nonsense in front of a customer.
    const auto isMoney = [](const QJsonValue& value) {
        return value.isString() && Decimal::parse(value.toString()).has_value();
    };
    if (!isMoney(json.value(u"total")))
        return std::nullopt;
    view.total = json.value(u"total").toString();
    view.paymentMethod = json.value(u"paymentMethod").toString();
    if (view.kind == ViewKind::Thanks)
        return view;
    if (!isMoney(json.value(u"subtotal")))
        return std::nullopt;
    view.subtotal = json.value(u"subtotal").toString();
    for (const QJsonValue& value : json.value(u"lines").toArray()) {
        const QJsonObject line = value.toObject();
        if (!isMoney(line.value(u"unitPrice")) || !isMoney(line.value(u"total")))
            return std::nullopt;
        view.lines.append({ line.value(u"name").toString(), line.value(u"quantity").toString(),
            line.value(u"unitPrice").toString(), line.value(u"total").toString(), optionalText(line.value(u"note")) });
    }
    for (const QJsonValue& value : json.value(u"taxes").toArray()) {
        const QJsonObject tax = value.toObject();
        if (!isMoney(tax.value(u"amount")))
            return std::nullopt;
        view.taxes.append({ tax.value(u"label").toString(), tax.value(u"amount").toString() });
    }
    // Discount and tax total may be null or absent, meaning none. Only when present must they
    // parse as money.
    for (const char* field : { "discount", "taxTotal" }) {
        const QJsonValue value = json.value(QLatin1String(field));
        if (!value.isNull() && !value.isUndefined() && !isMoney(value))
            return std::nullopt;
    }
    view.discount = optionalText(json.value(u"discount"));
    view.taxTotal = optionalText(json.value(u"taxTotal"));
    return view;
}

// Both messages carry a type field, and a view message wraps the view's JSON under "view".
QJsonObject viewMessage(const CustomerView& view)
{
    return { { "type", "view" }, { "view", view.toJson() } };
}

QJsonObject helloMessage()
{
    return { { "type", "hello" } };
}

} // namespace vq::customerscreen
