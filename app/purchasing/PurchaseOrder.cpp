/*
 * Rules, JSON forms and text output for purchase orders. Amount and phone checks feed
 * `readOrderBody`, which turns a create request into an `OrderInput`. It gathers every problem it
 * finds instead of stopping at the first, and `orderBody` writes such an input back out.
 * `readReceiveBody` checks a receive request against the order's own lines, and `applyReceived`
 * then stamps the received quantities, value and status on the order. Amounts travel as texts with
 * two decimals and absent optional texts as JSON null; `supplierMessage` formats an order for
 * sending to a supplier.
 */
#include "PurchaseOrder.h"

#include <QDate>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace vq::purchasing {

namespace {

    // Absent optional texts go out as JSON null, not as empty strings.
    QJsonValue textOrNull(const std::optional<QString>& text)
    {
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    }

    // Only a JSON string counts. Null, a missing key or a number gives none, while an empty string
    // is kept as empty.
    std::optional<QString> optionalText(const QJsonValue& value)
    {
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    }

    // Amounts travel as texts; a number sent by another client is read as its text.
    QString amountTextOf(const QJsonValue& value)
    {
        if (value.isString())
            return value.toString().trimmed();
        // Example: the number 12.5 becomes "12.50". Any other JSON type gives an empty text, which
        // fails both the amount rule and parsing.
        if (value.isDouble())
            return QString::number(value.toDouble(), 'f', 2);
        return {};
    }

    Decimal decimalOf(const QJsonValue& value)
    {
        // An unparsable amount reads as a default Decimal instead of failing the whole object.
        const auto parsed = Decimal::parse(amountTextOf(value));
        return parsed.value_or(Decimal());
    }

    std::optional<QString> trimmedOrNone(const QJsonValue& value)
    {
        // A text of only whitespace counts as absent, just like a missing value.
        if (!value.isString())
            return std::nullopt;
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }

} // namespace

bool isAmountText(QStringView text)
{
    // 1 to 9 whole digits with an optional 1 or 2 decimals. "12", "12.5" and "0.25" pass; "-1",
    // ".5", "12.", "1e3" and "12.345" fail. The pattern is compiled once, on first use.
    static const QRegularExpression rule(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,2})?$"));
    return rule.match(text.toString()).hasMatch();
}

std::optional<Decimal> amountFrom(QStringView text)
{
    if (!isAmountText(text))
        return std::nullopt;
    return Decimal::parse(text);
}

std::optional<Decimal> lineQuantityFrom(QStringView text)
{
    const auto amount = amountFrom(text);
    // Zero passes `amountFrom` but not this check, so an order line needs more than 0.
    if (!amount || !amount->isPositive())
        return std::nullopt;
    return amount;
}

bool isPhoneText(QStringView text)
{
    // An empty number is allowed; otherwise 7 to 20 characters, each a digit, '+' or a space.
    if (text.isEmpty())
        return true;
    static const QRegularExpression rule(QStringLiteral("^[0-9+ ]{7,20}$"));
    return rule.match(text.toString()).hasMatch();
}

Decimal lineTotalOf(QStringView quantity, QStringView unitCost)
{
    const auto q = amountFrom(quantity);
    const auto c = amountFrom(unitCost);
    // A malformed quantity or cost gives a total of 0.00 instead of an error. Example: "3" and
    // "2.50" give 7.50.
    if (!q || !c)
        return Decimal::fromString(u"0.00");
    return (*q * *c).rounded(2);
}

QString referenceFor(qint64 number)
{
    // The number is padded to at least 4 digits: 7 gives "PO-0007", and 12345 gives "PO-12345"
    // unchanged.
    return QStringLiteral("PO-%1").arg(number, 4, 10, QChar(u'0'));
}

QString unitWorded(const Decimal& quantity, const QString& unitName)
{
    // An unknown unit name falls back to pieces. The singular word is used only when the quantity
    // is exactly 1.
    const catalogue::Unit unit = catalogue::unitFromName(unitName).value_or(catalogue::Unit::Piece);
    const bool one = quantity == Decimal::fromString(u"1");
    return quantity.toShortString() + u' ' + catalogue::unitWordFor(unit, one);
}

QJsonObject OrderLine::toJson() const
{
    return QJsonObject {
        { "id", id },
        { "productId", productId },
        { "productName", productName },
        { "unit", unit },
        { "quantity", quantity.toFixed(2) },
        { "unitCost", unitCost.toFixed(2) },
        { "lineTotal", lineTotal.toFixed(2) },
        { "receivedQuantity",
            receivedQuantity ? QJsonValue(receivedQuantity->toFixed(2)) : QJsonValue(QJsonValue::Null) },
    };
}

OrderLine OrderLine::fromJson(const QJsonObject& json)
{
    OrderLine line;
    line.id = json.value("id").toString();
    line.productId = json.value("productId").toString();
    line.productName = json.value("productName").toString();
    line.unit = json.value("unit").toString();
    line.quantity = decimalOf(json.value("quantity"));
    line.unitCost = decimalOf(json.value("unitCost"));
    line.lineTotal = decimalOf(json.value("lineTotal"));
    // Only a non-null value sets the received quantity, and a number is read through `decimalOf`
    // like a text.
    if (!json.value("receivedQuantity").isNull() && !json.value("receivedQuantity").isUndefined())
        line.receivedQuantity = decimalOf(json.value("receivedQuantity"));
    return line;
}

QJsonObject PurchaseOrder::toJson() const
{
    QJsonArray lineList;
    for (const OrderLine& line : lines)
        lineList.append(line.toJson());
    return QJsonObject {
        { "id", id },
        { "businessId", businessId },
        { "reference", reference.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reference) },
        { "number", number },
        { "status", status },
        { "supplierName", supplierName },
        { "supplierPhone", textOrNull(supplierPhone) },
        { "note", textOrNull(note) },
        { "branchId", branchId },
        { "branchName", branchName },
        { "createdAt", createdAt },
        { "createdById", createdById },
        { "createdByName", createdByName },
        { "updatedAt", updatedAt },
        { "total", total.toFixed(2) },
        { "receivedAt", textOrNull(receivedAt) },
        { "receivedByName", textOrNull(receivedByName) },
        { "receivedTotal", receivedTotal ? QJsonValue(receivedTotal->toFixed(2)) : QJsonValue(QJsonValue::Null) },
        { "cancelledAt", textOrNull(cancelledAt) },
        { "lines", lineList },
    };
}

PurchaseOrder PurchaseOrder::fromJson(const QJsonObject& json)
{
    PurchaseOrder o;
    o.id = json.value("id").toString();
    o.businessId = json.value("businessId").toString();
    // A null reference reads as an empty string, which `toJson` turns back into null.
    o.reference = json.value("reference").toString();
    o.number = json.value("number").toInteger();
    // A missing or non-string status reads as open.
    o.status = json.value("status").toString(kOpen);
    o.supplierName = json.value("supplierName").toString();
    o.supplierPhone = optionalText(json.value("supplierPhone"));
    o.note = optionalText(json.value("note"));
    o.branchId = json.value("branchId").toString();
    o.branchName = json.value("branchName").toString();
    o.createdAt = json.value("createdAt").toString();
    o.createdById = json.value("createdById").toString();
    o.createdByName = json.value("createdByName").toString();
    o.updatedAt = json.value("updatedAt").toString();
    o.total = decimalOf(json.value("total"));
    o.receivedAt = optionalText(json.value("receivedAt"));
    o.receivedByName = optionalText(json.value("receivedByName"));
    // Only a text sets the received total; null, a number or a missing value leaves it unset.
    if (json.value("receivedTotal").isString())
        o.receivedTotal = decimalOf(json.value("receivedTotal"));
    o.cancelledAt = optionalText(json.value("cancelledAt"));
    for (const QJsonValue& line : json.value("lines").toArray())
        o.lines.append(OrderLine::fromJson(line.toObject()));
    return o;
}

// Adds the already rounded line totals, so the order total matches the sum of the shown line
// totals.
Decimal orderTotal(const QList<OrderLine>& lines)
{
    Decimal sum;
    for (const OrderLine& line : lines)
        sum += line.lineTotal;
    return sum.rounded(2);
}

OrderInput readOrderBody(const QJsonObject& body)
{
    OrderInput in;
    in.branchId = trimmedOrNone(body.value("branchId"));
    in.supplierName = body.value("supplierName").toString().trimmed();
    // Measured after trimming, so surrounding spaces do not count toward either bound.
    if (in.supplierName.size() < kMinSupplierName || in.supplierName.size() > kMaxSupplierName)
        in.problems << messages::kSupplier;
    in.supplierPhone = trimmedOrNone(body.value("supplierPhone"));
    if (in.supplierPhone && (!isPhoneText(*in.supplierPhone) || in.supplierPhone->size() < 7))
        in.problems << messages::kPhone;
    in.note = trimmedOrNone(body.value("note"));
    if (in.note && in.note->size() > kMaxNote)
        in.problems << messages::kNote;
    const QJsonArray lines = body.value("lines").toArray();
    if (lines.isEmpty())
        in.problems << messages::kNoLines;
    if (lines.size() > kMaxLines)
        in.problems << messages::kTooManyLines;
    QSet<QString> seen;
    bool badLine = false;
    bool twice = false;
    for (const QJsonValue& value : lines) {
        const QJsonObject line = value.toObject();
        OrderLineInput l;
        l.id = line.value("id").toString();
        l.productId = line.value("productId").toString().trimmed();
        // The cost may be 0 but the quantity must be above 0. Numbers sent as JSON numbers are
        // first turned into texts with 2 decimals.
        const auto quantity = lineQuantityFrom(amountTextOf(line.value("quantity")));
        const auto cost = amountFrom(amountTextOf(line.value("unitCost")));
        // A bad line is left out of `in.lines`. Its problem text is added once after the loop,
        // however many lines fail.
        if (l.productId.isEmpty() || !quantity || !cost) {
            badLine = true;
            continue;
        }
        // A repeated product is flagged but still appended, so the caller must check `problems`
        // before using `lines`.
        if (seen.contains(l.productId))
            twice = true;
        seen.insert(l.productId);
        l.quantity = quantity->rounded(2);
        l.unitCost = cost->rounded(2);
        in.lines.append(l);
    }
    if (badLine)
        in.problems << QStringLiteral("Every line needs a product, a quantity above 0 and a cost of one, each with "
                                      "up to 9 digits and 2 decimals.");
    if (twice)
        in.problems << QStringLiteral("Each product can be on the order once.");
    return in;
}

// A missing branch is left out of the body, while a missing phone or note is sent as null.
QJsonObject orderBody(const OrderInput& input)
{
    QJsonArray lines;
    for (const OrderLineInput& l : input.lines)
        lines.append(QJsonObject {
            { "productId", l.productId }, { "quantity", l.quantity.toFixed(2) }, { "unitCost", l.unitCost.toFixed(2) } });
    QJsonObject body {
        { "supplierName", input.supplierName.trimmed() },
        { "supplierPhone", textOrNull(input.supplierPhone) },
        { "note", textOrNull(input.note) },
        { "lines", lines },
    };
    if (input.branchId)
        body.insert("branchId", *input.branchId);
    return body;
}

// A line is skipped if it names an id not on the order or one already seen. Lines the body never
// names are simply absent; `applyReceived` later sets them to 0.
ReceiveInput readReceiveBody(const QJsonObject& body, const PurchaseOrder& order)
{
    ReceiveInput in;
    QSet<QString> known;
    for (const OrderLine& line : order.lines)
        known.insert(line.id);
    QSet<QString> seen;
    bool badCount = false;
    bool badDate = false;
    bool unknown = false;
    bool anyCame = false;
    for (const QJsonValue& value : body.value("lines").toArray()) {
        const QJsonObject line = value.toObject();
        ReceivedLine r;
        r.lineId = line.value("lineId").toString();
        if (!known.contains(r.lineId) || seen.contains(r.lineId)) {
            unknown = true;
            continue;
        }
        seen.insert(r.lineId);
        const auto count = amountFrom(amountTextOf(line.value("quantity")));
        // A count of 0 is allowed here, for goods that did not come.
        if (!count) {
            badCount = true;
            continue;
        }
        r.quantity = count->rounded(2);
        anyCame = anyCame || r.quantity.isPositive();
        // An unparsable date is flagged, but the line is still appended without an expiry.
        if (const auto expires = trimmedOrNone(line.value("expiresOn"))) {
            if (!QDate::fromString(*expires, QStringLiteral("yyyy-MM-dd")).isValid())
                badDate = true;
            else
                r.expiresOn = *expires;
        }
        r.movementId = line.value("movementId").toString();
        in.lines.append(r);
    }
    if (unknown)
        in.problems << QStringLiteral("Each line must be one of this order's, named once.");
    if (badCount)
        in.problems << QStringLiteral("Enter how many came as a number of up to 9 digits and 2 decimals, 0 or more.");
    if (badDate)
        in.problems << QStringLiteral("Enter the expiry date as a day, for example 2026-12-31.");
    // Not added when a count was bad, since a rejected count may have been the positive one.
    if (!badCount && !anyCame)
        in.problems << messages::kNothingCame;
    return in;
}

void applyReceived(PurchaseOrder& order, const QList<ReceivedLine>& lines)
{
    Decimal value;
    for (OrderLine& line : order.lines) {
        // Every line starts at 0.00, so a line no received entry names ends at 0. If ids repeat,
        // the last entry wins.
        line.receivedQuantity = Decimal::fromString(u"0.00");
        for (const ReceivedLine& r : lines)
            if (r.lineId == line.id)
                line.receivedQuantity = r.quantity;
        // Unrounded products are summed and rounded once: 3 received at 2.50 adds 7.50.
        value += *line.receivedQuantity * line.unitCost;
    }
    order.receivedTotal = value.rounded(2);
    // Set after any call, including one where every line came to 0.
    order.status = kReceived;
}

QString supplierMessage(
    const QString& shopName, const PurchaseOrder& order, const QString& createdDate, bool severalBranches)
{
    QStringList lines;
    // The shop name is wrapped in asterisks; a blank name becomes "Your shop".
    lines << u'*' + (shopName.trimmed().isEmpty() ? QStringLiteral("Your shop") : shopName.trimmed()) + u'*';
    lines << QStringLiteral("Purchase order %1, %2").arg(order.reference, createdDate);
    // The branch is named only when the shop has several and the order carries a branch name.
    if (severalBranches && !order.branchName.isEmpty())
        lines << QStringLiteral("For %1").arg(order.branchName);
    lines << QString();
    for (const OrderLine& line : order.lines)
        lines << line.productName + QStringLiteral(": ") + unitWorded(line.quantity, line.unit);
    // An empty note adds nothing; otherwise it follows after a blank line.
    if (order.note && !order.note->isEmpty())
        lines << QString() << *order.note;
    return lines.join(u'\n');
}

} // namespace vq::purchasing
