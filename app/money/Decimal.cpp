/*
 * Implements Decimal's parsing, formatting, rounding, arithmetic and comparison on a sign, an
 * unsigned 128-bit coefficient and an exponent. DecimalAccess reaches Decimal's private fields and
 * builds every result. Each operation first computes an exact coefficient and exponent, in u128
 * when digit counts show it fits and in the 512-bit Wide otherwise. finish then rounds the result
 * half-up to Precision digits, and make rejects adjusted exponents outside ±MaxAdjustedExponent by
 * throwing. Zero results never carry a sign. Comparison checks sign, then the leading digit's
 * position, then aligned coefficients.
 */
#include "Decimal.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

// The arithmetic follows the General Decimal Arithmetic rules (as Python's decimal module
// and decimal.js implement them) with a precision of 20 digits and half-up rounding: each
// result is worked out exactly, then rounded once. Exact results keep the natural number of
// decimals (1.50 + 1.50 = 3.00; 1 / 4 = 0.25). Values of everyday size take the 128-bit
// paths; only long operands need the 512-bit integer.

namespace vq {

namespace {

// unsigned __int128 is a GCC/Clang extension; __extension__ keeps pedantic builds from warning
// about it.
__extension__ using u128 = unsigned __int128;
using u64 = std::uint64_t;
using i64 = std::int64_t;
namespace mp = boost::multiprecision;
using Wide = mp::number<mp::cpp_int_backend<512, 512, mp::unsigned_magnitude, mp::unchecked, void>>;

constexpr int kPrec = Decimal::Precision;
constexpr int kMaxDigits = Decimal::MaxDigits;
constexpr i64 kEmax = Decimal::MaxAdjustedExponent;
constexpr i64 kEmin = -Decimal::MaxAdjustedExponent;
// The smallest exponent a zero may carry, as in the decimal arithmetic rules.
constexpr i64 kEtiny = kEmin - (kPrec - 1);
constexpr u128 kU64Limit = u128(1) << 64;

constexpr std::array<u128, 39> makePowers()
{
    std::array<u128, 39> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}
// Powers 10^0 to 10^38; 10^38 is the largest power of ten below 2^128 ≈ 3.4 × 10^38.
constexpr std::array<u128, 39> kPow10 = makePowers();

// Wide intermediates reach about 80 digits; the table leaves room to spare.
const std::array<Wide, 155>& widePowers()
{
    // A function-local static, so the table is built once, on the first call.
    static const std::array<Wide, 155> table = [] {
        std::array<Wide, 155> p;
        p[0] = 1;
        for (std::size_t i = 1; i < p.size(); ++i)
            p[i] = p[i - 1] * 10;
        return p;
    }();
    return table;
}

int digitCount(u128 x) noexcept
{
    if (x == 0)
        return 1;
    const u64 hi = u64(x >> 64);
    const int bits = hi ? 128 - __builtin_clzll(hi) : 64 - __builtin_clzll(u64(x));
    // bits * log10(2), a lower bound of the digit count less one or the exact value.
    const int d = (bits * 1233) >> 12;
    return x >= kPow10[d] ? d + 1 : d;
}

int digitCount(const Wide& x)
{
    if (x == 0)
        return 1;
    const auto& p = widePowers();
    // The same estimate, capped to the table's last index, is then corrected downward and upward
    // against the exact powers.
    int d = int((mp::msb(x) + 1) * 1233 >> 12);
    d = std::min<int>(d, int(p.size()) - 1);
    while (d > 0 && x < p[d])
        --d;
    while (d + 1 < int(p.size()) && x >= p[d + 1])
        ++d;
    return d + 1;
}

// Division of a 128-bit value by a power of ten; most money fits 64 bits, where the
// processor divides directly.
inline u128 divPow10(u128 x, int n) noexcept
{
    // 10^19 is the largest power of ten that fits in 64 bits, which is why n stops at 19.
    if (n <= 19 && x < kU64Limit)
        return u64(x) / u64(kPow10[n]);
    return x / kPow10[n];
}

Wide toWide(u128 x)
{
    Wide w = u64(x >> 64);
    w <<= 64;
    w |= u64(x);
    return w;
}

// Only the low 128 bits are kept; callers pass values below 2^128 (finish checks msb < 128, and
// rounded quotients have at most 21 digits).
u128 toU128(const Wide& w)
{
    const u64 lo = static_cast<u64>(w & Wide(~u64(0)));
    const u64 hi = static_cast<u64>(w >> 64);
    return (u128(hi) << 64) | lo;
}

std::string coefficientDigits(u128 c)
{
    char buffer[48];
    char* end;
    if (c < kU64Limit) {
        end = std::to_chars(buffer, buffer + sizeof buffer, u64(c)).ptr;
    } else {
        // The low part is padded with zeros to exactly 19 digits so that inner zeros survive:
        // 10^19 + 5 prints "1" followed by "0000000000000000005".
        const u128 high = c / kPow10[19];
        const u64 low = u64(c - high * kPow10[19]);
        end = std::to_chars(buffer, buffer + sizeof buffer, u64(high)).ptr;
        char lowDigits[20];
        char* lowEnd = std::to_chars(lowDigits, lowDigits + sizeof lowDigits, low).ptr;
        const std::ptrdiff_t width = lowEnd - lowDigits;
        end = std::fill_n(end, 19 - width, '0');
        end = std::copy(lowDigits, lowEnd, end);
    }
    return std::string(buffer, end);
}

// The coefficient 1234 prints as "12.34" at exponent -2, "0.001234" at -6 and "123400" at 2. A
// zero at exponent -2 prints "0.00", and the sign is never written for zero.
std::string plainText(bool negative, u128 coeff, i64 exponent)
{
    if (coeff == 0)
        return exponent >= 0 ? std::string("0") : "0." + std::string(std::size_t(-exponent), '0');
    std::string s = coefficientDigits(coeff);
    if (exponent >= 0) {
        s.append(std::size_t(exponent), '0');
    } else {
        const i64 point = i64(s.size()) + exponent;
        if (point > 0)
            s.insert(std::size_t(point), 1, '.');
        else
            s = "0." + std::string(std::size_t(-point), '0') + s;
    }
    if (negative)
        s.insert(s.begin(), '-');
    return s;
}

} // namespace

// Builds values from the arithmetic below without exposing a raw constructor.
struct DecimalAccess {
    static Decimal make(bool negative, u128 coeff, i64 exponent)
    {
        Decimal d;
        if (coeff == 0) {
            // A zero drops its sign and keeps its exponent, clamped between kEtiny and kEmax.
            d.m_exponent = std::int32_t(std::clamp(exponent, kEtiny, kEmax));
            return d;
        }
        // The adjusted exponent is the position of the leading digit: 12.34, stored as (1234, -2),
        // gives 1.
        const i64 adjusted = exponent + digitCount(coeff) - 1;
        if (adjusted > kEmax)
            throw std::overflow_error("Decimal result is too large");
        if (adjusted < kEmin)
            throw std::underflow_error("Decimal result is too small");
        d.m_coeff = coeff;
        d.m_exponent = std::int32_t(exponent);
        d.m_negative = negative;
        return d;
    }

    // Rounds an exact result to the precision, half-up.
    static Decimal finish(bool negative, u128 coeff, i64 exponent)
    {
        const int digits = digitCount(coeff);
        // A 22-digit coefficient drops 2 digits and rounds up when the remainder is at least 50.
        // If rounding carries to 10^Precision, the coefficient becomes 10^(Precision-1) and the
        // exponent grows by one more, so it keeps Precision digits.
        if (digits > kPrec) {
            int drop = digits - kPrec;
            u128 q = divPow10(coeff, drop);
            const u128 r = coeff - q * kPow10[drop];
            if (r >= kPow10[drop] / 2)
                ++q;
            if (q == kPow10[kPrec]) {
                q = kPow10[kPrec - 1];
                ++drop;
            }
            coeff = q;
            exponent += drop;
        }
        return make(negative, coeff, exponent);
    }

    static Decimal finish(bool negative, const Wide& coeff, i64 exponent)
    {
        if (coeff == 0 || mp::msb(coeff) < 128)
            return finish(negative, toU128(coeff), exponent);
        const auto& p = widePowers();
        // Any value of at least 2^128 has at least 39 digits, so drop is always positive here.
        int drop = digitCount(coeff) - kPrec;
        Wide q, r;
        mp::divide_qr(coeff, p[drop], q, r);
        if (r >= p[drop] / 2)
            ++q;
        if (q == p[kPrec]) {
            q = p[kPrec - 1];
            ++drop;
        }
        return make(negative, toU128(q), exponent + drop);
    }

    static Decimal add(const Decimal& a, const Decimal& b, bool bNegative)
    {
        const i64 ea = a.m_exponent;
        const i64 eb = b.m_exponent;
        const i64 lowest = std::min(ea, eb);
        // Two zeros give a positive zero at the smaller exponent: 0.00 + 0 = 0.00.
        if (a.m_coeff == 0 && b.m_coeff == 0)
            return make(false, 0, lowest);
        // A zero operand only lends its exponent, and never more than the precision needs.
        if (a.m_coeff == 0 || b.m_coeff == 0) {
            const bool aIsZero = a.m_coeff == 0;
            const u128 c = aIsZero ? b.m_coeff : a.m_coeff;
            const i64 e = aIsZero ? eb : ea;
            const bool negative = aIsZero ? bNegative : a.m_negative;
            // The non-zero operand is scaled down to the zero's exponent, but at most Precision +
            // 1 places below its own. 5 + 0.000 gives target max(-3, -21) = -3, so the result is
            // 5000 at exponent -3, that is 5.000.
            const i64 target = std::max(lowest, e - kPrec - 1);
            const int shift = int(e - target);
            if (digitCount(c) + shift <= kMaxDigits)
                return finish(negative, c * kPow10[shift], target);
            return finish(negative, Wide(toWide(c) * widePowers()[shift]), target);
        }

        const bool aHigh = ea >= eb;
        const Decimal& high = aHigh ? a : b;
        const Decimal& low = aHigh ? b : a;
        const bool highNegative = aHigh ? a.m_negative : bNegative;
        const bool lowNegative = aHigh ? bNegative : a.m_negative;
        const i64 gap = i64(high.m_exponent) - low.m_exponent;

        // Aligned within 38 digits, the exact sum fits 128 bits (both terms are below 10^38).
        if (gap <= kMaxDigits && digitCount(high.m_coeff) + gap <= kMaxDigits) {
            const u128 x = high.m_coeff * kPow10[gap];
            const u128 y = low.m_coeff;
            if (highNegative == lowNegative)
                return finish(highNegative, x + y, low.m_exponent);
            // With opposite signs, the smaller magnitude is subtracted from the larger and its
            // sign wins. Equal magnitudes give zero, which make returns positive.
            if (x >= y)
                return finish(highNegative, x - y, low.m_exponent);
            return finish(lowNegative, y - x, low.m_exponent);
        }

        // Far below the rounding digit, any non-zero amount rounds like a single unit
        // placed just there, which keeps the aligned operands short.
        const int highLen = digitCount(high.m_coeff);
        const int lowLen = digitCount(low.m_coeff);
        // Example 1 + 1E-50: sticky = 0 + min(-1, -21) = -21, the low operand becomes 1 at
        // exponent -21, and 10^21 + 1 rounds to twenty digits as 1.0000000000000000000.
        const i64 sticky = high.m_exponent + std::min(-1, highLen - kPrec - 2);
        Wide y = toWide(low.m_coeff);
        i64 exponent = low.m_exponent;
        if (lowLen + exponent - 1 < sticky) {
            y = 1;
            exponent = sticky;
        }
        const Wide x = toWide(high.m_coeff) * widePowers()[std::size_t(high.m_exponent - exponent)];
        if (highNegative == lowNegative)
            return finish(highNegative, Wide(x + y), exponent);
        if (x >= y)
            return finish(highNegative, Wide(x - y), exponent);
        return finish(lowNegative, Wide(y - x), exponent);
    }

    static Decimal multiply(const Decimal& a, const Decimal& b)
    {
        const i64 exponent = i64(a.m_exponent) + b.m_exponent;
        const bool negative = a.m_negative != b.m_negative;
        // A zero product is positive at the summed exponent: 0.0 × 1.00 = 0.000.
        if (a.m_coeff == 0 || b.m_coeff == 0)
            return make(false, 0, exponent);
        // A product of at most 38 digits is exact in 128 bits, even when one factor is wider
        // than 64 bits (a 20-digit ratio times a price).
        if ((a.m_coeff < kU64Limit && b.m_coeff < kU64Limit)
            || digitCount(a.m_coeff) + digitCount(b.m_coeff) <= kMaxDigits)
            return finish(negative, a.m_coeff * b.m_coeff, exponent);
        return finish(negative, Wide(toWide(a.m_coeff) * toWide(b.m_coeff)), exponent);
    }

    static Decimal divide(const Decimal& a, const Decimal& b)
    {
        if (b.m_coeff == 0)
            throw std::domain_error("Division by zero");
        const i64 ideal = i64(a.m_exponent) - b.m_exponent;
        if (a.m_coeff == 0)
            return make(false, 0, ideal);
        const bool negative = a.m_negative != b.m_negative;
        const int la = digitCount(a.m_coeff);
        const int lb = digitCount(b.m_coeff);
        // Scale so that the quotient has one or two digits more than the precision; the
        // remainder then only tells whether the result was exact.
        const int shift = lb - la + kPrec + 1;
        i64 exponent = ideal - shift;

        // This condition keeps whichever operand is scaled within MaxDigits digits, so the u128
        // products and quotient are exact.
        if (lb + kPrec + 1 <= kMaxDigits) {
            const u128 num = shift >= 0 ? a.m_coeff * kPow10[shift] : a.m_coeff;
            const u128 den = shift >= 0 ? b.m_coeff : b.m_coeff * kPow10[-shift];
            u128 q = num / den;
            const bool exact = q * den == num;
            if (exact) {
                // Zeros are stripped only from exact quotients, and never past the ideal exponent:
                // 1.00 / 1 stops at 100 with exponent -2, giving 1.00.
                while (exponent < ideal && q % 10 == 0) {
                    q /= 10;
                    ++exponent;
                }
            }
            return finish(negative, q, exponent);
        }

        const auto& p = widePowers();
        const Wide num = shift >= 0 ? Wide(toWide(a.m_coeff) * p[shift]) : toWide(a.m_coeff);
        const Wide den = shift >= 0 ? toWide(b.m_coeff) : Wide(toWide(b.m_coeff) * p[-shift]);
        Wide q, r;
        mp::divide_qr(num, den, q, r);
        if (r == 0) {
            while (exponent < ideal && q % 10 == 0) {
                q /= 10;
                ++exponent;
            }
        }
        return finish(negative, q, exponent);
    }

    template <typename Char>
    static std::optional<Decimal> parse(const Char* text, std::size_t size, QString* error,
                                        QStringView shown)
    {
        // The error text embeds the input, cut to 24 characters plus an ellipsis.
        const auto fail = [&](const char* pattern) -> std::optional<Decimal> {
            if (error) {
                // Long input is cut so that the sentence stays readable.
                const QString cut = shown.size() > 24 ? shown.left(24).toString() + QChar(0x2026)
                                                      : shown.toString();
                *error = QString::fromUtf8(pattern).arg(cut);
            }
            return std::nullopt;
        };
        const auto isDigit = [](Char c) { return c >= Char('0') && c <= Char('9'); };

        if (size == 0) {
            if (error)
                *error = QStringLiteral("Enter a number.");
            return std::nullopt;
        }
        std::size_t i = 0;
        bool negative = false;
        // At most one leading sign is read; "-0" parses to zero, which make stores as positive.
        if (text[0] == Char('-') || text[0] == Char('+')) {
            negative = text[0] == Char('-');
            ++i;
        }
        const std::size_t intStart = i;
        while (i < size && isDigit(text[i]))
            ++i;
        const std::size_t intEnd = i;
        std::size_t fracStart = i;
        std::size_t fracEnd = i;
        if (i < size && text[i] == Char('.')) {
            fracStart = ++i;
            while (i < size && isDigit(text[i]))
                ++i;
            fracEnd = i;
        }
        // "5", ".5" and "5." are accepted. "", ".", "+", "1e3" and anything with spaces fail here.
        if (i != size || (intEnd - intStart) + (fracEnd - fracStart) == 0)
            return fail("\"%1\" is not a number. Use digits with a dot for decimals, like 12.50.");

        // The digits as one sequence, the dot skipped.
        const std::size_t intCount = intEnd - intStart;
        const std::size_t total = intCount + (fracEnd - fracStart);
        const auto digitAt = [&](std::size_t k) {
            return int(k < intCount ? text[intStart + k] : text[fracStart + (k - intCount)]) - '0';
        };
        // The exponent is minus the number of fraction digits: "12.50" becomes 1250 at exponent
        // -2.
        i64 exponent = -i64(fracEnd - fracStart);
        std::size_t first = 0;
        while (first < total && digitAt(first) == 0)
            ++first;
        // An all-zero input keeps its scale: "0.00" is zero at exponent -2.
        if (first == total)
            return make(false, 0, exponent);

        std::size_t last = total; // one past the last digit kept
        const std::size_t significant = total - first;
        // Beyond MaxDigits significant digits, only trailing zeros may be removed, each one
        // raising the exponent by one; any other excess digit is an error.
        if (significant > std::size_t(kMaxDigits)) {
            // Trailing zeros carry no value; drop just enough of them to fit.
            const std::size_t excess = significant - kMaxDigits;
            std::size_t zeros = 0;
            while (zeros < excess && digitAt(total - 1 - zeros) == 0)
                ++zeros;
            if (zeros < excess)
                return fail("\"%1\" has too many digits.");
            last -= excess;
            exponent += i64(excess);
        }
        u128 coeff = 0;
        for (std::size_t k = first; k < last; ++k)
            coeff = coeff * 10 + u128(digitAt(k));
        // This is the same range check make performs, but here it returns a readable error instead
        // of throwing.
        const i64 adjusted = exponent + i64(last - first) - 1;
        if (adjusted > kEmax || adjusted < kEmin)
            return fail("\"%1\" is too large or too small.");
        return make(negative, coeff, exponent);
    }
};

// Negating in u64 lets the most negative int64 keep its full magnitude of 2^63.
Decimal::Decimal(std::int64_t value) noexcept
    : m_coeff(value < 0 ? u128(-u64(value)) : u128(u64(value)))
    , m_negative(value < 0)
{
}

std::optional<Decimal> Decimal::parse(QStringView text, QString* error)
{
    return DecimalAccess::parse(text.utf16(), std::size_t(text.size()), error, text);
}

std::optional<Decimal> Decimal::parse(std::string_view text, QString* error)
{
    // The QString copy of the input is built only when an error message is asked for.
    const QString shown = error ? QString::fromUtf8(text.data(), qsizetype(text.size())) : QString();
    return DecimalAccess::parse(text.data(), text.size(), error, shown);
}

Decimal Decimal::fromString(QStringView text)
{
    QString error;
    if (auto value = parse(text, &error))
        return *value;
    throw std::invalid_argument(error.toStdString());
}

Decimal Decimal::fromString(std::string_view text)
{
    QString error;
    if (auto value = parse(text, &error))
        return *value;
    throw std::invalid_argument(error.toStdString());
}

QString Decimal::toString() const
{
    return QString::fromStdString(toStdString());
}

std::string Decimal::toStdString() const
{
    return plainText(m_negative, m_coeff, m_exponent);
}

QString Decimal::toShortString() const
{
    return normalized().toString();
}

QString Decimal::toFixed(int decimals, Rounding mode) const
{
    if (decimals < 0)
        throw std::invalid_argument("toFixed needs a number of decimals of 0 or more");
    // No digits lie beyond the requested decimals, so the text is only padded: 12.5 at 2 decimals
    // gives "12.50", and 7 gives "7.00".
    if (m_exponent >= -decimals) {
        // Already exact at that many decimals: only zeros are written after it.
        std::string s = toStdString();
        const int have = m_exponent < 0 ? -m_exponent : 0;
        if (decimals > have) {
            if (have == 0)
                s.push_back('.');
            s.append(std::size_t(decimals - have), '0');
        }
        return QString::fromStdString(s);
    }
    return rounded(decimals, mode).toString();
}

Decimal Decimal::rounded(int decimals, Rounding mode) const
{
    if (decimals < 0 || decimals > kMaxDigits)
        throw std::invalid_argument("Decimal can round to 0 to 38 decimals");
    const i64 target = -decimals;
    if (m_exponent >= target) {
        // Scaling up without rounding: 1.5 to 2 decimals becomes 150 at exponent -2, that is 1.50.
        const int up = int(m_exponent - target);
        if (m_coeff == 0)
            return DecimalAccess::make(false, 0, target);
        if (digitCount(m_coeff) + up > kMaxDigits)
            throw std::overflow_error("Decimal has too many digits to round");
        return DecimalAccess::make(m_negative, m_coeff * kPow10[up], target);
    }
    const i64 drop = target - m_exponent;
    u128 q = 0;
    u128 r = m_coeff;
    bool halfOrMore = false;
    // When more than MaxDigits digits are dropped, the whole coefficient is the remainder and q
    // stays 0. Floor and Ceiling can still step one unit away: -0.001 floored to 2 decimals is
    // -0.01.
    if (drop <= kMaxDigits) {
        q = divPow10(m_coeff, int(drop));
        r = m_coeff - q * kPow10[drop];
        halfOrMore = r >= kPow10[drop] / 2;
    }
    switch (mode) {
    case Rounding::HalfUp:
        q += halfOrMore ? 1 : 0;
        break;
    case Rounding::Down:
        break;
    case Rounding::Floor:
        q += (m_negative && r != 0) ? 1 : 0;
        break;
    case Rounding::Ceiling:
        q += (!m_negative && r != 0) ? 1 : 0;
        break;
    }
    // A result that rounds to zero is never negative: -0.004 rounded half-up to 2 decimals gives
    // 0.00.
    return DecimalAccess::make(q != 0 && m_negative, q, target);
}

Decimal Decimal::normalized() const noexcept
{
    Decimal d = *this;
    if (d.m_coeff == 0) {
        d.m_exponent = 0;
        return d;
    }
    // Strips trailing zeros: 1.500 becomes (15, -1), and 100 becomes (1, 2), which toString still
    // prints as "100". Zero gets exponent 0.
    while (d.m_coeff % 10 == 0) {
        d.m_coeff /= 10;
        ++d.m_exponent;
    }
    return d;
}

Decimal Decimal::abs() const noexcept
{
    Decimal d = *this;
    d.m_negative = false;
    return d;
}

Decimal Decimal::operator-() const noexcept
{
    Decimal d = *this;
    // Negating zero leaves it non-negative.
    d.m_negative = d.m_coeff != 0 && !d.m_negative;
    return d;
}

Decimal operator+(const Decimal& a, const Decimal& b)
{
    return DecimalAccess::add(a, b, b.m_negative);
}

Decimal operator-(const Decimal& a, const Decimal& b)
{
    // Subtraction adds b with its sign flipped, except that a zero b stays positive.
    return DecimalAccess::add(a, b, b.m_coeff != 0 && !b.m_negative);
}

Decimal operator*(const Decimal& a, const Decimal& b)
{
    return DecimalAccess::multiply(a, b);
}

Decimal operator/(const Decimal& a, const Decimal& b)
{
    return DecimalAccess::divide(a, b);
}

int Decimal::compare(const Decimal& a, const Decimal& b) noexcept
{
    const int sa = a.signum();
    const int sb = b.signum();
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    // Equal values with different scales compare equal: 1.5 and 1.50 both have adjusted exponent 0
    // and align to 150 against 150.
    const int la = digitCount(a.m_coeff);
    const int lb = digitCount(b.m_coeff);
    const i64 adjA = i64(a.m_exponent) + la - 1;
    const i64 adjB = i64(b.m_exponent) + lb - 1;
    int magnitude;
    if (adjA != adjB) {
        magnitude = adjA < adjB ? -1 : 1;
    } else {
        // Same leading digit position: aligning keeps both within the digits of the longer.
        u128 x = a.m_coeff;
        u128 y = b.m_coeff;
        if (a.m_exponent > b.m_exponent)
            x *= kPow10[a.m_exponent - b.m_exponent];
        else if (b.m_exponent > a.m_exponent)
            y *= kPow10[b.m_exponent - a.m_exponent];
        magnitude = x < y ? -1 : (x > y ? 1 : 0);
    }
    // For two negatives, the larger magnitude is the smaller value, so the result is flipped.
    return sa > 0 ? magnitude : -magnitude;
}

} // namespace vq
