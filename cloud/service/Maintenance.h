#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq::cloud {
class Context;
namespace sql {
    class Connection;
}

namespace maintenance {

    // The maintenance switch of one application (the program reads `web`).
    struct Switch {
        QString app = QStringLiteral("web");
        bool enabled = false;
        std::optional<QString> message;
        std::optional<QString> endsAt; // ISO-8601; stored in UTC with milliseconds
        std::optional<QString> supportWhatsapp; // 0 followed by nine digits
    };

    // Validates and stores the switch. Throws http::HttpError (400) on bad input.
    void set(sql::Connection& c, const Context& ctx, const Switch& value);

    // The public answer: one entry per application, `web` always present.
    QJsonObject status(sql::Connection& c);

} // namespace maintenance
} // namespace vq::cloud
