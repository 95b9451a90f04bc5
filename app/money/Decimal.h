#pragma once

// Every amount of money and every quantity is a Decimal: an exact decimal number kept as a
// whole-number coefficient and a power of ten. Each operation (+ - * /) keeps 20 significant
// digits and rounds half-up (ties away from zero), so that totals, tax and refunds come out
// to the same cent on the till, in the cloud and in reports. There is no floating point
// anywhere in this type.
//
// Like a decimal string, a Decimal remembers how many decimals it was written with: "105.00"
// reads back as "105.00", and roundMoney() always writes two decimals. Equality and ordering
// compare values, so 1.5 == 1.50.
//
// Limits, far beyond any amount a shop handles: 38 significant digits per value and sizes
// within 10^±999999. Arithmetic beyond them throws std::overflow_error or
// std::underflow_error; dividing by zero throws std::domain_error.

#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

class Decimal {
public:
    // Significant digits kept by every arithmetic result.
    static constexpr int Precision = 20;
    // The most significant digits a Decimal can hold (parsed text may carry more than the
    // precision; arithmetic rounds the result, never the operands).
    static constexpr int MaxDigits = 38;
    // Results whose size lies beyond 10^±MaxAdjustedExponent are refused rather than kept.
    static constexpr int MaxAdjustedExponent = 999999;

    enum class Rounding {
        HalfUp,  // ties away from zero: the rule money obeys
        Down,    // toward zero: sellable quantities
        Floor,   // toward minus infinity
        Ceiling, // toward plus infinity
    };

    constexpr Decimal() noexcept = default;
    explicit Decimal(std::int64_t value) noexcept;

    // Reads a plain decimal number: an optional sign, digits, and optionally a dot with more
    // digits ("12", "-0.5", ".25", "3."). Anything else (empty text, exponents, commas,
    // spaces, "NaN", non-ASCII digits) is refused; *error then receives a sentence for people.
    static std::optional<Decimal> parse(QStringView text, QString* error = nullptr);
    static std::optional<Decimal> parse(std::string_view text, QString* error = nullptr);
    // For text the program wrote itself; throws std::invalid_argument when it is not a number.
    static Decimal fromString(QStringView text);
    static Decimal fromString(std::string_view text);

    // Plain notation keeping the decimals the value carries: "105.00", "-0.5", "1200".
    QString toString() const;
    std::string toStdString() const;
    // Shortest form without trailing zeros, as quantities are written: "2.5", "1", "1200".
    QString toShortString() const;
    // Rounded to exactly `decimals` decimals (negative values are not allowed).
    QString toFixed(int decimals, Rounding mode = Rounding::HalfUp) const;

    // Rounds to `decimals` places (0 to 38); the result carries exactly that many decimals.
    // Throws std::overflow_error when the result would need more than MaxDigits digits.
    Decimal rounded(int decimals, Rounding mode = Rounding::HalfUp) const;
    // Half-up to cents, written with two decimals: 2.345 -> 2.35, -2.345 -> -2.35, 7 -> 7.00.
    Decimal roundMoney() const { return rounded(2, Rounding::HalfUp); }
    // The same value without trailing zeros.
    Decimal normalized() const noexcept;

    bool isZero() const noexcept { return m_coeff == 0; }
    // Zero is never negative: there is no "-0".
    bool isNegative() const noexcept { return m_negative; }
    bool isPositive() const noexcept { return m_coeff != 0 && !m_negative; }
    int signum() const noexcept { return m_coeff == 0 ? 0 : (m_negative ? -1 : 1); }
    Decimal abs() const noexcept;
    Decimal operator-() const noexcept;
    // The power of ten of the last digit: -2 for "1.05".
    int exponent() const noexcept { return m_exponent; }

    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    // Throws std::domain_error when dividing by zero.
    friend Decimal operator/(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
    Decimal& operator*=(const Decimal& other) { return *this = *this * other; }
    Decimal& operator/=(const Decimal& other) { return *this = *this / other; }

    friend bool operator==(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) == 0; }
    friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept
    {
        const int c = compare(a, b);
        return c < 0 ? std::weak_ordering::less
                     : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
    }
    static int compare(const Decimal& a, const Decimal& b) noexcept;

    static const Decimal& max(const Decimal& a, const Decimal& b) noexcept { return a < b ? b : a; }
    static const Decimal& min(const Decimal& a, const Decimal& b) noexcept { return b < a ? b : a; }

private:
    __extension__ using Coefficient = unsigned __int128;
    friend struct DecimalAccess;

    Coefficient m_coeff = 0;  // always below 10^MaxDigits
    std::int32_t m_exponent = 0;
    bool m_negative = false;  // false whenever m_coeff is 0
};

inline Decimal roundMoney(const Decimal& value) { return value.roundMoney(); }

} // namespace vq
