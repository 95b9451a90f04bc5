/*
 * Reads, checks, writes and applies a shop's tax settings. Settings go to and from JSON with every
 * rate kept as decimal text. validateTaxSettings checks each JSON field's type, then converts and
 * checks names and rate ranges. computeTax sums taxable and exempt lines and, when tax is active,
 * chargeTax backs the tax out of the tax-inclusive taxable total. The flat scheme uses one
 * multiplier; the standard scheme plans enabled components in sort order and divides by
 * (1+L)(1+V), letting the last component absorb rounding. Overflow from extreme rates turns into
 * no tax rather than an error.
 */
#include "Tax.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace vq {

namespace {

const Decimal& zero()
{
    // Function-local statics are built once, on first use, and shared by every caller.
    static const Decimal value;
    return value;
}

const Decimal& one()
{
    static const Decimal value(1);
    return value;
}

const Decimal& hundred()
{
    static const Decimal value(100);
    return value;
}

const Decimal& zeroMoney()
{
    // Carries two decimals, so it writes as "0.00" in breakdowns.
    static const Decimal value = Decimal().roundMoney();
    return value;
}

Decimal rateOrZero(QStringView text)
{
    // Rate text that is not a plain decimal counts as 0.
    return Decimal::parse(text).value_or(Decimal());
}

// JSON carries rates as numbers or as text; both are kept as decimal text. A number is
// written in its shortest exact form (2.5, never 2.50000000000000001).
QString decimalText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return QStringLiteral("0");
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Large enough for the shortest fixed form of any finite double, whose longest form is
        // well under 400 characters.
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble(),
                                          std::chars_format::fixed);
        // "?" is not a number, so such a rate later reads as 0 and validation refuses it.
        if (result.ec != std::errc())
            return QStringLiteral("?");
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    case QJsonValue::Bool:
        // Booleans, arrays and objects become text that Decimal::parse refuses, so their rate
        // reads as 0.
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

TaxBasis basisFromName(const QJsonValue& value)
{
    // Anything other than the one name, including a missing value, reads as on-base.
    return value.toString() == u"on_base_plus_levies" ? TaxBasis::OnBasePlusLevies : TaxBasis::OnBase;
}

QString nameForMessage(const QString& name)
{
    const QString trimmed = name.trimmed();
    // Blank names are replaced so error sentences still read well.
    return trimmed.isEmpty() ? QStringLiteral("this tax") : trimmed;
}

// The enabled components in the order they are charged, each with its rate read once.
struct ChargedTax {
    // Points into settings.components, so a plan is valid only while those settings live
    // unchanged.
    const TaxComponent* component;
    Decimal rate;
};

struct StandardPlan {
    std::vector<ChargedTax> taxes;
    Decimal levyShare;   // L: the on-base rates as fractions, summed
    Decimal vatShare;    // V: the same for taxes charged on the price plus the levies
};

StandardPlan planStandard(const TaxSettings& settings)
{
    StandardPlan plan;
    plan.taxes.reserve(std::size_t(settings.components.size()));
    for (const TaxComponent& c : settings.components) {
        if (c.enabled)
            plan.taxes.push_back({&c, c.rateValue()});
    }
    // A stable sort keeps list order among components with equal sortOrder.
    std::stable_sort(plan.taxes.begin(), plan.taxes.end(), [](const ChargedTax& a, const ChargedTax& b) {
        return a.component->sortOrder < b.component->sortOrder;
    });
    for (const ChargedTax& t : plan.taxes) {
        // With the defaults (2.5, 2.5 and 15, all on base) L is 0.2 and V is 0; with VAT on base
        // plus levies instead, L is 0.05 and V is 0.15.
        Decimal& share = t.component->basis == TaxBasis::OnBase ? plan.levyShare : plan.vatShare;
        share += t.rate / hundred();
    }
    return plan;
}

std::optional<Decimal> positive(const Decimal& value)
{
    // Zero and negative values give none, as does a multiplier that could not divide a price.
    if (!value.isPositive())
        return std::nullopt;
    return value;
}

std::optional<Decimal> flatMultiplier(const TaxSettings& settings)
{
    // A flat rate of 3 leaves 0.97, giving 1/0.97; a rate of 100 or more leaves nothing positive,
    // so there is no multiplier.
    const Decimal remaining = one() - settings.flatRateValue() / hundred();
    if (!remaining.isPositive())
        return std::nullopt;
    return one() / remaining;
}

std::optional<Decimal> standardMultiplier(const StandardPlan& plan)
{
    // The defaults give 1.2 × 1 = 1.2; with VAT on base plus levies it is 1.05 × 1.15 = 1.2075.
    return positive((one() + plan.levyShare) * (one() + plan.vatShare));
}

std::optional<QString> checkField(const QJsonObject& json, QLatin1String key,
                                  bool (*acceptable)(const QJsonValue&), const QString& message)
{
    // A missing key passes; only a key that is present with the wrong kind of value fails.
    const auto it = json.constFind(key);
    if (it != json.constEnd() && !acceptable(it.value()))
        return message;
    return std::nullopt;
}

bool isBool(const QJsonValue& v) { return v.isBool(); }
bool isText(const QJsonValue& v) { return v.isString(); }
bool isTextOrNull(const QJsonValue& v) { return v.isString() || v.isNull(); }
// Null passes because decimalText reads it as "0".
bool isNumberLike(const QJsonValue& v) { return v.isString() || v.isDouble() || v.isNull(); }
bool isWholeNumber(const QJsonValue& v)
{
    // toInt() answers its default for anything that is not a whole number in range.
    return v.isDouble() && (v.toInt(0) != 0 || v.toDouble() == 0);
}
bool isScheme(const QJsonValue& v)
{
    return v.isString() && (v.toString() == u"standard" || v.toString() == u"flat_rate");
}
bool isBasis(const QJsonValue& v)
{
    return v.isString() && (v.toString() == u"on_base" || v.toString() == u"on_base_plus_levies");
}

QString rateMessage(const QString& name)
{
    return QStringLiteral("Enter a rate from 0 to 100 for %1.").arg(nameForMessage(name));
}

const QString& flatRateMessage()
{
    static const QString message = QStringLiteral("Enter a flat rate of at least 0 and below 100.");
    return message;
}

const QString& listMessage()
{
    static const QString message = QStringLiteral("The list of taxes is not in the right form.");
    return message;
}

} // namespace

QString taxSchemeName(TaxScheme scheme)
{
    return scheme == TaxScheme::FlatRate ? QStringLiteral("flat_rate") : QStringLiteral("standard");
}

QString taxBasisName(TaxBasis basis)
{
    return basis == TaxBasis::OnBasePlusLevies ? QStringLiteral("on_base_plus_levies")
                                               : QStringLiteral("on_base");
}

Decimal TaxComponent::rateValue() const
{
    // Both readers go through rateOrZero, so text that is not a number charges nothing.
    return rateOrZero(rate);
}

Decimal TaxSettings::flatRateValue() const
{
    return rateOrZero(flatRate);
}

TaxSettings TaxSettings::fromJson(const QJsonObject& json)
{
    TaxSettings s;
    // A missing or non-boolean value leaves tax switched off.
    s.enabled = json.value(QLatin1String("enabled")).toBool(false);
    // Any scheme text other than flat_rate, including none, reads as the standard scheme.
    s.scheme = json.value(QLatin1String("scheme")).toString() == u"flat_rate" ? TaxScheme::FlatRate
                                                                                  : TaxScheme::Standard;
    s.flatRate = decimalText(json.value(QLatin1String("flatRate")));
    const QJsonArray list = json.value(QLatin1String("components")).toArray();
    s.components.reserve(list.size());
    for (const QJsonValue& entry : list) {
        // Entries that are not objects are dropped without a message; the JSON validator refuses
        // them beforehand.
        if (!entry.isObject())
            continue;
        const QJsonObject o = entry.toObject();
        TaxComponent c;
        c.id = o.value(QLatin1String("id")).toString();
        c.name = o.value(QLatin1String("name")).toString();
        c.rate = decimalText(o.value(QLatin1String("rate")));
        c.basis = basisFromName(o.value(QLatin1String("basis")));
        c.enabled = o.value(QLatin1String("enabled")).toBool(false);
        // A sortOrder that is not a whole number in range reads as 0.
        c.sortOrder = o.value(QLatin1String("sortOrder")).toInt(0);
        s.components.append(std::move(c));
    }
    return s;
}

QJsonObject TaxSettings::toJson() const
{
    QJsonArray list;
    for (const TaxComponent& c : components) {
        // The rate is written as the stored text, so rates always leave as JSON strings.
        list.append(QJsonObject{
            {QStringLiteral("id"), c.id},
            {QStringLiteral("name"), c.name},
            {QStringLiteral("rate"), c.rate},
            {QStringLiteral("basis"), taxBasisName(c.basis)},
            {QStringLiteral("enabled"), c.enabled},
            {QStringLiteral("sortOrder"), c.sortOrder},
        });
    }
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("scheme"), taxSchemeName(scheme)},
        {QStringLiteral("flatRate"), flatRate},
        {QStringLiteral("components"), list},
    };
}

TaxSettings defaultTaxSettings()
{
    TaxSettings s;
    s.enabled = false;
    s.scheme = TaxScheme::Standard;
    // Tax starts off, with a flat rate of 3 and three on-base components charged in list order.
    s.flatRate = QStringLiteral("3");
    s.components = {
        {QStringLiteral("default-1"), QStringLiteral("NHIL"), QStringLiteral("2.5"), TaxBasis::OnBase, true, 1},
        {QStringLiteral("default-2"), QStringLiteral("GETFund"), QStringLiteral("2.5"), TaxBasis::OnBase, true, 2},
        {QStringLiteral("default-3"), QStringLiteral("VAT"), QStringLiteral("15"), TaxBasis::OnBase, true, 3},
    };
    return s;
}

std::optional<QString> validateTaxSettings(const TaxSettings& settings)
{
    // The count is checked before any component, so a long list reports only that.
    if (settings.components.size() > kMaxTaxComponents)
        return QStringLiteral("You can have at most %1 taxes.").arg(kMaxTaxComponents);
    static const Decimal maxRate(100);
    for (const TaxComponent& c : settings.components) {
        const QString name = c.name.trimmed();
        if (name.isEmpty())
            return QStringLiteral("Give every tax a name.");
        if (name.size() > kMaxTaxNameLength)
            return QStringLiteral("Keep each tax name to %1 characters or fewer.").arg(kMaxTaxNameLength);
        const std::optional<Decimal> rate = Decimal::parse(c.rate);
        // Component rates may be anywhere from 0 to 100 inclusive.
        if (!rate || rate->isNegative() || *rate > maxRate)
            return rateMessage(name);
    }
    const std::optional<Decimal> flat = Decimal::parse(settings.flatRate);
    // The flat rate must stay below 100, because flatMultiplier divides by 1 minus rate/100.
    if (!flat || flat->isNegative() || *flat >= maxRate)
        return flatRateMessage();
    return std::nullopt;
}

std::optional<QString> validateTaxSettings(const QJsonObject& json)
{
    // Types are checked first because fromJson reads wrong types as defaults, which would
    // otherwise pass the range checks below.
    if (auto m = checkField(json, QLatin1String("enabled"), isBool,
                            QStringLiteral("Switch tax on or off with true or false.")))
        return m;
    if (auto m = checkField(json, QLatin1String("scheme"), isScheme,
                            QStringLiteral("Choose the standard or the flat rate scheme.")))
        return m;
    if (auto m = checkField(json, QLatin1String("flatRate"), isNumberLike, flatRateMessage()))
        return m;
    const auto list = json.constFind(QLatin1String("components"));
    if (list != json.constEnd()) {
        if (!list->isArray())
            return listMessage();
        const QJsonArray entries = list->toArray();
        if (entries.size() > kMaxTaxComponents)
            return QStringLiteral("You can have at most %1 taxes.").arg(kMaxTaxComponents);
        for (const QJsonValue& entry : entries) {
            if (!entry.isObject())
                return listMessage();
            const QJsonObject o = entry.toObject();
            // Worked out before the name check so that later messages can name the tax.
            const QString name = nameForMessage(o.value(QLatin1String("name")).toString());
            if (auto m = checkField(o, QLatin1String("id"), isTextOrNull, listMessage()))
                return m;
            if (auto m = checkField(o, QLatin1String("name"), isText,
                                    QStringLiteral("Give every tax a name.")))
                return m;
            if (auto m = checkField(o, QLatin1String("rate"), isNumberLike, rateMessage(name)))
                return m;
            if (auto m = checkField(o, QLatin1String("basis"), isBasis,
                                    QStringLiteral("Choose how %1 is charged: on the price before tax "
                                                   "or on the price plus the levies.")
                                        .arg(name)))
                return m;
            if (auto m = checkField(o, QLatin1String("enabled"), isBool,
                                    QStringLiteral("Switch %1 on or off with true or false.").arg(name)))
                return m;
            if (auto m = checkField(o, QLatin1String("sortOrder"), isWholeNumber,
                                    QStringLiteral("The order of the taxes must be whole numbers.")))
                return m;
        }
    }
    // Once the shape is right, the same name and range rules apply as for settings built in code.
    return validateTaxSettings(TaxSettings::fromJson(json));
}

QJsonObject TaxAmount::toJson() const
{
    return QJsonObject{
        {QStringLiteral("componentId"), componentId ? QJsonValue(*componentId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("name"), name},
        {QStringLiteral("rate"), rate},
        {QStringLiteral("basis"), taxBasisName(basis)},
        {QStringLiteral("amount"), amount.toString()},
    };
}

TaxAmount TaxAmount::fromJson(const QJsonObject& json)
{
    TaxAmount t;
    const QJsonValue id = json.value(QLatin1String("componentId"));
    // A non-string id, including null, leaves the tax without a component id.
    if (id.isString())
        t.componentId = id.toString();
    t.name = json.value(QLatin1String("name")).toString();
    t.rate = decimalText(json.value(QLatin1String("rate")));
    t.basis = basisFromName(json.value(QLatin1String("basis")));
    // Read through decimalText, so a numeric amount and a text amount parse alike; anything else
    // becomes 0.
    t.amount = Decimal::parse(decimalText(json.value(QLatin1String("amount")))).value_or(Decimal());
    // Amounts not already in cents are rounded: 2.5 becomes 2.50 and 2.345 becomes 2.35.
    if (t.amount.exponent() != -2) {
        try {
            t.amount = t.amount.roundMoney();
        } catch (const std::overflow_error&) {
            // Too long to carry cents: kept as written.
        }
    }
    return t;
}

QJsonObject TaxBreakdown::toJson() const
{
    QJsonArray list;
    for (const TaxAmount& t : components)
        list.append(t.toJson());
    return QJsonObject{
        {QStringLiteral("scheme"), taxSchemeName(scheme)},
        {QStringLiteral("taxableTotal"), taxableTotal.toString()},
        {QStringLiteral("exemptTotal"), exemptTotal.toString()},
        {QStringLiteral("base"), base.toString()},
        {QStringLiteral("components"), list},
        {QStringLiteral("total"), total.toString()},
    };
}

bool isTaxActive(const TaxSettings& settings)
{
    // Active means switched on and charging something: a positive flat rate, or at least one
    // enabled component with a positive rate.
    if (!settings.enabled)
        return false;
    if (settings.scheme == TaxScheme::FlatRate)
        return settings.flatRateValue().isPositive();
    return std::any_of(settings.components.cbegin(), settings.components.cend(),
                       [](const TaxComponent& c) { return c.enabled && c.rateValue().isPositive(); });
}

std::optional<Decimal> taxMultiplier(const TaxSettings& settings)
{
    try {
        // The flat scheme ignores the components and the standard scheme ignores the flat rate.
        if (settings.scheme == TaxScheme::FlatRate)
            return flatMultiplier(settings);
        return standardMultiplier(planStandard(settings));
    } catch (const std::overflow_error&) {
        return std::nullopt; // rates too large to work with
    } catch (const std::underflow_error&) {
        return std::nullopt;
    }
}

QString effectiveTaxRate(const TaxSettings& settings)
{
    if (!isTaxActive(settings))
        return QStringLiteral("0");
    const std::optional<Decimal> multiplier = taxMultiplier(settings);
    if (!multiplier)
        return QStringLiteral("0");
    try {
        // A multiplier of 1.2 gives (1 − 0.8333…) × 100, written as 16.67; a flat rate of 3 gives
        // 1/m = 0.97 and so 3.00.
        return ((one() - one() / *multiplier) * hundred()).toFixed(2);
    } catch (const std::underflow_error&) {
        return QStringLiteral("0");
    }
}

QList<TaxLine> allocateToTotal(const QList<TaxLine>& lines, const Decimal& total)
{
    Decimal sum;
    for (const TaxLine& line : lines)
        sum += line.lineTotal;
    const Decimal& target = Decimal::max(total, zero());
    // Lines come back unchanged when there is nothing to scale or the total does not cut them; a
    // negative total counts as 0.
    if (!sum.isPositive() || target >= sum)
        return lines;

    // Three lines of 10.00 scaled to 20.00 give a ratio of 0.666…, so each line rounds to 6.67.
    const Decimal ratio = target / sum;
    QList<TaxLine> scaled = lines;
    qsizetype largest = 0;
    for (qsizetype i = 0; i < scaled.size(); ++i) {
        TaxLine& line = scaled[i];
        line.lineTotal = (line.lineTotal * ratio).roundMoney();
        // Strictly larger only: on a tie the earliest line takes the difference.
        if (i > 0 && line.lineTotal > scaled[largest].lineTotal)
            largest = i;
    }
    Decimal others;
    for (qsizetype i = 0; i < scaled.size(); ++i) {
        if (i != largest)
            others += scaled[i].lineTotal;
    }
    // In that example the first line takes 20.00 − 13.34 = 6.66, so the lines add up to the target
    // exactly.
    scaled[largest].lineTotal = Decimal::max(target - others, zero()).roundMoney();
    return scaled;
}

namespace {

// Fills in base and taxes for a positive taxable amount under active settings.
void chargeTax(TaxBreakdown& result, const Decimal& taxable, const TaxSettings& settings)
{
    if (settings.scheme == TaxScheme::FlatRate) {
        const std::optional<Decimal> multiplier = flatMultiplier(settings);
        if (!multiplier)
            return;
        // Taxable 103.00 at a flat 3 gives a base of 99.91 and tax of 3.09.
        result.base = (taxable / *multiplier).roundMoney();
        // Taken from the rounded taxable total, so base plus tax always writes back the same
        // cents.
        const Decimal tax = result.taxableTotal - result.base;
        result.components.append(TaxAmount{std::nullopt, QStringLiteral("VAT Flat Rate"),
                                           formatRate(settings.flatRateValue()),
                                           TaxBasis::OnBasePlusLevies, tax});
        result.total = tax;
        return;
    }

    const StandardPlan plan = planStandard(settings);
    const std::optional<Decimal> multiplier = standardMultiplier(plan);
    // An empty plan or a multiplier that is not positive leaves the zero base and total set by
    // computeTax.
    if (!multiplier || plan.taxes.empty())
        return;
    // The unrounded base is kept so that each component's charge is taken before any cent
    // rounding.
    const Decimal beforeTax = taxable / *multiplier;
    result.base = beforeTax.roundMoney();
    const Decimal levies = beforeTax * plan.levyShare;
    const Decimal withLevies = beforeTax + levies;

    // Whatever the rounding of the others, the last tax makes base plus tax equal the
    // taxable total to the cent.
    Decimal remaining = result.taxableTotal - result.base;
    result.components.reserve(qsizetype(plan.taxes.size()));
    for (std::size_t i = 0; i < plan.taxes.size(); ++i) {
        const ChargedTax& t = plan.taxes[i];
        Decimal amount;
        // With the defaults and 120.00 taxable the base is 100.00, NHIL and GETFund are 2.50 each,
        // and VAT takes the 15.00 left.
        if (i + 1 == plan.taxes.size()) {
            amount = remaining;
        } else {
            const Decimal& charged = t.component->basis == TaxBasis::OnBase ? beforeTax : withLevies;
            amount = (charged * t.rate / hundred()).roundMoney();
            remaining -= amount;
        }
        result.total += amount;
        result.components.append(TaxAmount{t.component->id, t.component->name, formatRate(t.rate),
                                           t.component->basis, amount});
    }
}

} // namespace

TaxBreakdown computeTax(const QList<TaxLine>& lines, const TaxSettings& settings)
{
    Decimal taxable;
    Decimal exempt;
    for (const TaxLine& line : lines)
        (line.taxExempt ? exempt : taxable) += line.lineTotal;

    TaxBreakdown result;
    result.scheme = settings.scheme;
    result.taxableTotal = taxable.roundMoney();
    result.exemptTotal = exempt.roundMoney();
    // Set before the early return, so an untaxed breakdown still shows 0.00 for base and total.
    result.base = zeroMoney();
    result.total = zeroMoney();
    // No tax at all, not even zero amounts, when nothing is charged.
    if (!isTaxActive(settings) || !taxable.isPositive())
        return result;
    try {
        // chargeTax may have appended components before throwing, which is why both handlers clear
        // them.
        chargeTax(result, taxable, settings);
    } catch (const std::overflow_error&) {
        // Only rates far outside 0 to 100, which are never saved, get here; such settings
        // charge nothing rather than stop the sale.
        result.base = result.total = zeroMoney();
        result.components.clear();
    } catch (const std::underflow_error&) {
        result.base = result.total = zeroMoney();
        result.components.clear();
    }
    return result;
}

QList<TaxRow> taxRows(const TaxBreakdown& breakdown)
{
    QList<TaxRow> rows;
    rows.reserve(breakdown.components.size());
    for (const TaxAmount& t : breakdown.components)
        rows.append(TaxRow{t.name + u' ' + t.rate + u'%', t.amount});
    return rows;
}

QString formatRate(const Decimal& rate)
{
    // Rates already within 4 decimals need no rounding, however large they are.
    if (rate.exponent() >= -4)
        return rate.toShortString();
    // A rate like 16.666666 is shown as 16.6667; trailing zeros are dropped, so 2.50 shows as 2.5.
    return rate.rounded(4).toShortString();
}

QString formatRate(QStringView rate)
{
    // Rate text that is not a number is shown as 0.
    return formatRate(rateOrZero(rate));
}

} // namespace vq
