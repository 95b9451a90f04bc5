#pragma once

#include <QString>
#include <functional>

namespace vq::receipts {

enum class UnavailableReason { NoPrinter, NotAPrinter, HeldByDriver, Unreachable };

// How a transport answered: it printed, it was not the one to ask (not chosen or
// nothing picked), direct printing is unavailable for a reason, or it failed with a
// message for the cashier.
class PrintResult {
public:
    enum class Kind { Printed, NotHandled, Unavailable, Failed };

    static PrintResult printed() { return PrintResult(Kind::Printed); }
    static PrintResult notHandled() { return PrintResult(Kind::NotHandled); }
    static PrintResult unavailable(UnavailableReason reason)
    {
        PrintResult r(Kind::Unavailable);
        r.m_reason = reason;
        return r;
    }
    static PrintResult failed(const QString& message)
    {
        PrintResult r(Kind::Failed);
        r.m_message = message;
        return r;
    }

    Kind kind() const { return m_kind; }
    bool isPrinted() const { return m_kind == Kind::Printed; }
    bool isNotHandled() const { return m_kind == Kind::NotHandled; }
    bool isFailed() const { return m_kind == Kind::Failed; }
    UnavailableReason reason() const { return m_reason; }
    // "Direct printing unavailable: <reason>" or the failure's own message.
    QString message() const;

    friend bool operator==(const PrintResult&, const PrintResult&) = default;

private:
    explicit PrintResult(Kind kind)
        : m_kind(kind)
    {
    }
    Kind m_kind;
    UnavailableReason m_reason = UnavailableReason::NoPrinter;
    QString m_message;
};

using PrintCallback = std::function<void(const PrintResult&)>;

QString reasonText(UnavailableReason reason); // "no-printer", "held-by-driver", ...

inline constexpr auto kUnfinishedPrintMessage
    = "The printer did not finish this receipt. Check it is switched on, has paper and its lid is closed, "
      "then press Print receipt again.";
// Every direct write gives up after this long.
inline constexpr int kDirectWriteLimitMs = 15000;

// The note shown under a receipt when Bluetooth printing is unavailable.
QString bluetoothMessage(UnavailableReason reason);

} // namespace vq::receipts
