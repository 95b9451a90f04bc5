#pragma once

// What the customer and payment forms accept. Each check answers the sentence to show,
// or nothing when the value is fine; the book runs the same checks again before writing.

#include "Decimal.h"

#include <QString>
#include <optional>

namespace vq::customers {

inline constexpr int kNameMax = 80;
inline constexpr int kNoteMax = 200;
// The service keeps at most this many characters of a phone, whatever form took it.
inline constexpr int kPhoneMax = 20;

// How strictly a phone is read: the Customers form wants 7 to 20 digits, "+" and spaces;
// the till's quick add takes what the cashier typed (still within what the service keeps).
enum class PhoneRule { Form, AsTyped };

std::optional<QString> nameProblem(const QString& name);
std::optional<QString> phoneProblem(const QString& phone, PhoneRule rule);
std::optional<QString> noteProblem(const QString& note);

// A typed payment amount: 1 to 9 digits with up to two decimals, above zero. Anything
// else (three decimals, a minus sign, words, an exponent) is refused with the sentence.
struct AmountReading {
    std::optional<Decimal> amount;
    QString problem;
};
AmountReading readPaymentAmount(const QString& typed);

// `cash`, `momo`, `card` or `bank`; their labels "Cash", "MoMo", "Card", "Bank transfer".
bool isPaymentMethod(const QString& method);
QString paymentMethodLabel(const QString& method);

} // namespace vq::customers
