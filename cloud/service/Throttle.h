#pragma once

// Limits on guessing: failed sign-ins (password or PIN) are counted per account
// identifier and per client address in the store, so every process of the service sees
// the same counts. An attempt is counted before its secret is checked, so guesses sent
// together can never pass a limit; a right secret takes its count back.

#include <QString>
#include <optional>

namespace vq::cloud {
class Context;
namespace sql {
    class Connection;
}

namespace throttle {

    class SignInAttempt {
    public:
        // Counts the attempt for the address and, when given, the identifier (the
        // account's own key, or a phone number or email in any form). Throws 429, with Retry-After, when either is
        // locked; then nothing more is counted.
        static SignInAttempt begin(
            sql::Connection& c, const Context& ctx, const QString& address, const std::optional<QString>& identifier);

        // The secret was right: the identifier's count starts again and this attempt no
        // longer counts against the address.
        void succeeded(sql::Connection& c) const;

    private:
        SignInAttempt(const Context& ctx, QString addressKey, std::optional<QString> identifierKey)
            : m_ctx(&ctx)
            , m_addressKey(std::move(addressKey))
            , m_identifierKey(std::move(identifierKey))
        {
        }
        const Context* m_ctx;
        QString m_addressKey;
        std::optional<QString> m_identifierKey;
    };

    // Forgets counts whose window and lock have both passed. Returns the rows removed.
    qint64 sweep(sql::Connection& c, const Context& ctx);

} // namespace throttle
} // namespace vq::cloud
