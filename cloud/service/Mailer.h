#pragma once

// Account mail over SMTP (libcurl). A message is handed to the mail server before the
// request that needs it changes anything, so a server that is down leaves nothing
// half-made: the caller answers with kMailDown and writes nothing.

#include "Config.h"

#include <QString>
#include <stdexcept>

namespace vq::cloud::mail {

inline const QString kMailDown
    = QStringLiteral("We could not send the email just now. Please try again in a few minutes.");
inline const QString kMailNotSetUp
    = QStringLiteral("This service cannot send email yet, so this can't be done. Please contact support.");

struct Message {
    QString to; // one address, already checked by accounts::normalizeEmail
    QString subject;
    QString text; // plain text, lines joined with \n
};

// The mail server refused or could not be reached; what() is for the operator's log.
class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message as it goes over the wire: headers and body, CRLF lines, UTF-8 body.
QByteArray compose(const MailSettings& settings, const Message& message, qint64 nowMs);

// Hands the message to the mail server. Throws MailError.
void send(const MailSettings& settings, const Message& message, qint64 nowMs);

// Opens a connection to the mail server and closes it, so that a request that sends
// nothing (a reset asked for an unknown address) fails exactly when one that sends
// would. Throws MailError.
void checkReachable(const MailSettings& settings);

} // namespace vq::cloud::mail
