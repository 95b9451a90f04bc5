#pragma once

// The tax engine. Prices include tax, so tax never changes what a customer pays: these
// functions only work out how much of a sale is price before tax and how much is VAT and
// levies. Everything here is a pure function of the sale's lines and the business's tax
// settings; the till shows it, a completed sale stores it, returns scale what was stored.

#include "Decimal.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class QJsonObject;

namespace vq {

enum class TaxScheme {
    Standard, // "standard": the listed components
    FlatRate, // "flat_rate": one rate on the tax-inclusive amount
};

enum class TaxBasis {
    OnBase,           // "on_base": charged on the price before tax
    OnBasePlusLevies, // "on_base_plus_levies": charged on the price plus every on-base tax
};

QString taxSchemeName(TaxScheme scheme);
QString taxBasisName(TaxBasis basis);

inline constexpr int kMaxTaxComponents = 12;
inline constexpr int kMaxTaxNameLength = 40;

struct TaxComponent {
    QString id;
    QString name;
    QString rate = QStringLiteral("0"); // percent as decimal text, 0 to 100
    TaxBasis basis = TaxBasis::OnBase;
    bool enabled = true;
    int sortOrder = 0; // lower comes first

    // The rate as a number; text that is not a number counts as 0 so that a damaged
    // record can never stop a sale (validateTaxSettings refuses it where it is saved).
    Decimal rateValue() const;
};

// The business's `tax` record.
struct TaxSettings {
    bool enabled = false;
    TaxScheme scheme = TaxScheme::Standard;
    QString flatRate = QStringLiteral("0"); // percent as decimal text
    QList<TaxComponent> components;

    // Reads a stored or received record. Missing rates read as "0", numbers become decimal
    // text, an unknown scheme reads as standard and an unknown basis as on_base, a component
    // without `enabled` is off, and entries of the component list that are not objects are
    // skipped. Nothing here throws.
    static TaxSettings fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    Decimal flatRateValue() const; // as rateValue(): malformed text counts as 0
};

// What a new business starts with: switched off, NHIL 2.5, GETFund 2.5 and VAT 15, all on
// the price before tax (the rules since 1 January 2026), flat rate 3.
TaxSettings defaultTaxSettings();

// The sentence to show when settings cannot be saved, or nothing when they can: at most
// 12 taxes, each named (40 characters at most) with a rate from 0 to 100, and a flat rate
// from 0 to below 100.
std::optional<QString> validateTaxSettings(const TaxSettings& settings);
// The same for a record received as JSON, which may also have fields of the wrong kind.
std::optional<QString> validateTaxSettings(const QJsonObject& json);

// One line of a sale as the engine sees it.
struct TaxLine {
    Decimal lineTotal; // tax-inclusive, after any discount on the line
    bool taxExempt = false;
};

// One tax of a breakdown, and the shape of each entry of a sale's stored `taxes`.
struct TaxAmount {
    std::optional<QString> componentId; // none for the flat-rate entry
    QString name;
    QString rate; // normalised by formatRate
    TaxBasis basis = TaxBasis::OnBase;
    Decimal amount; // two decimals

    QJsonObject toJson() const;
    // An amount that is not a number reads as 0.00.
    static TaxAmount fromJson(const QJsonObject& json);
};

struct TaxBreakdown {
    TaxScheme scheme = TaxScheme::Standard;
    Decimal taxableTotal; // every amount has two decimals
    Decimal exemptTotal;
    Decimal base;
    QList<TaxAmount> components; // in sortOrder
    Decimal total;

    QJsonObject toJson() const;
};

// A tax as displayed: "NHIL 2.5%" and its amount as stored.
struct TaxRow {
    QString label;
    Decimal amount;
};

// True when tax is on and some rate above 0 would be charged.
bool isTaxActive(const TaxSettings& settings);

// The factor by which a price before tax grows into the tax-inclusive price: 1.2 for the
// default settings. Nothing when the settings give no positive factor (a flat rate of 100
// or more, or negative rates), in which case no tax can be worked out at all.
std::optional<Decimal> taxMultiplier(const TaxSettings& settings);

// The percentage of a standard-rated tax-inclusive amount that is tax, two decimals
// ("16.67" for the defaults), or "0" when tax is not active.
QString effectiveTaxRate(const TaxSettings& settings);

// Spreads a sale total that is below the sum of its lines over the lines, so that tax is
// worked out on lines that add up to what the customer paid. A total at or above the sum
// returns the lines unchanged.
QList<TaxLine> allocateToTotal(const QList<TaxLine>& lines, const Decimal& total);

// Breaks the taxable lines down into price before tax and each tax. Base plus the tax
// amounts always equals the taxable total to the cent.
TaxBreakdown computeTax(const QList<TaxLine>& lines, const TaxSettings& settings);

QList<TaxRow> taxRows(const TaxBreakdown& breakdown);

// A percent rounded half-up to at most 4 decimals without trailing zeros: 2.50 -> "2.5".
QString formatRate(const Decimal& rate);
// The same for rate text; text that is not a number counts as 0.
QString formatRate(QStringView rate);

} // namespace vq
