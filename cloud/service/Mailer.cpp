/*
 * Builds and sends plain-text email over SMTP through libcurl. send checks the settings and both
 * addresses, opens a configured handle through connection(), composes the message and streams it
 * to the server through readUpload. checkReachable uses the same connection path but sends NOOP,
 * so only the greeting, EHLO and any STARTTLS and sign-in are exercised. Every curl failure
 * surfaces as a MailError naming the host and port, and curl's global setup runs once per process
 * before the first handle.
 */
#include "Mailer.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace vq::cloud::mail {
namespace {

    void initialiseCurl()
    {
        static std::once_flag once;
        // call_once keeps curl_global_init to a single run even when several threads send mail at
        // once.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    // A header value as RFC 2047 words when it is not plain ASCII.
    QByteArray headerText(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        bool plain = true;
        // Any byte outside printable ASCII, including tabs and every byte of multi-byte UTF-8,
        // turns the whole value into one base64 encoded-word.
        for (const char ch : utf8)
            plain = plain && uchar(ch) >= 0x20 && uchar(ch) < 0x7f;
        if (plain)
            return utf8;
        return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    }

    QByteArray rfc5322Date(qint64 nowMs)
    {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC);
        // The C locale keeps day and month names in English, as RFC 5322 dates need; the time is
        // in UTC, hence +0000.
        return QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " +0000";
    }

    QByteArray domainOf(const QString& address)
    {
        const qsizetype at = address.lastIndexOf(u'@');
        // A sender without @ falls back to localhost, both for the EHLO name and for the
        // Message-ID domain.
        return at < 0 ? QByteArray("localhost") : address.mid(at + 1).toLatin1();
    }

    QByteArray urlOf(const MailSettings& settings)
    {
        const QByteArray scheme = settings.tls == MailSettings::Tls::Implicit ? "smtps://" : "smtp://";
        QByteArray host = settings.host.toLatin1();
        // An IPv6 literal is bracketed so its colons are not read as the port separator: ::1
        // becomes [::1].
        if (host.contains(':') && !host.startsWith('['))
            host = '[' + host + ']';
        // The path names this side of the greeting (EHLO); the sender's domain says who we are.
        return scheme + host + ':' + QByteArray::number(settings.port) + '/' + domainOf(settings.sender);
    }

    struct Upload {
        QByteArray data;
        qsizetype offset = 0;
    };

    // curl calls this repeatedly. It copies up to size × count bytes from the current offset and
    // returns 0 once everything has gone, which ends the upload.
    size_t readUpload(char* buffer, size_t size, size_t count, void* userData)
    {
        auto* upload = static_cast<Upload*>(userData);
        const size_t room = size * count;
        const size_t left = size_t(upload->data.size() - upload->offset);
        const size_t n = std::min(room, left);
        std::memcpy(buffer, upload->data.constData() + upload->offset, n);
        upload->offset += qsizetype(n);
        return n;
    }

    // Claims every byte of the server's reply as handled, so the NOOP response is dropped.
    size_t discard(char*, size_t size, size_t count, void*)
    {
        return size * count;
    }

    struct CurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    std::unique_ptr<CURL, CurlDeleter> connection(const MailSettings& settings, const QByteArray& url)
    {
        initialiseCurl();
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl)
            throw MailError("could not start a mail transfer");
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, long(settings.timeoutMs));
        // The connection phase is capped at 10 seconds even when the overall timeout is longer.
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, long(std::min<qint64>(settings.timeoutMs, 10000)));
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        if (settings.tls == MailSettings::Tls::StartTls)
            curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        if (settings.tls != MailSettings::Tls::None) {
            curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
        }
        if (!settings.username.isEmpty()) {
            curl_easy_setopt(curl.get(), CURLOPT_USERNAME, settings.username.toUtf8().constData());
            curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, settings.password.toUtf8().constData());
        }
        return curl;
    }

    void perform(CURL* curl, const MailSettings& settings)
    {
        // curl fills detail when it has a specific message; otherwise the generic text for the
        // code is used.
        char detail[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK) {
            const std::string reason = detail[0] ? detail : curl_easy_strerror(code);
            throw MailError("mail server " + settings.host.toStdString() + ":" + std::to_string(settings.port)
                + ": " + reason);
        }
    }

} // namespace

QByteArray compose(const MailSettings& settings, const Message& message, qint64 nowMs)
{
    QByteArray body = message.text.toUtf8().toBase64();
    QByteArray wrapped;
    // The base64 body is split into lines of 76 characters, the MIME limit, each ending in CRLF.
    for (qsizetype i = 0; i < body.size(); i += 76)
        wrapped += body.mid(i, 76) + "\r\n";
    QByteArray out;
    out += "Date: " + rfc5322Date(nowMs) + "\r\n";
    out += "From: " + headerText(settings.senderName) + " <" + settings.sender.toLatin1() + ">\r\n";
    out += "To: <" + message.to.toLatin1() + ">\r\n";
    out += "Subject: " + headerText(message.subject) + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@'
        + domainOf(settings.sender) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    out += wrapped;
    return out;
}

void send(const MailSettings& settings, const Message& message, qint64 nowMs)
{
    if (!settings.configured())
        throw MailError("no mail server is set up");
    // Addresses reach the SMTP envelope and a header: a line break would add commands.
    for (const QString& address : { settings.sender, message.to })
        if (address.contains(u'\r') || address.contains(u'\n') || address.contains(u'<') || address.contains(u'>'))
            throw MailError("an address holds characters mail cannot carry");

    const auto curl = connection(settings, urlOf(settings));
    const QByteArray from = '<' + settings.sender.toLatin1() + '>';
    const QByteArray to = '<' + message.to.toLatin1() + '>';
    // The message goes to exactly one recipient.
    std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, to.constData()));
    // upload lives on the stack until perform returns; readUpload reaches it through the
    // CURLOPT_READDATA pointer.
    Upload upload { compose(settings, message, nowMs), 0 };
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    perform(curl.get(), settings);
}

void checkReachable(const MailSettings& settings)
{
    if (!settings.configured())
        throw MailError("no mail server is set up");
    const auto curl = connection(settings, urlOf(settings));
    // Greeting, EHLO (and STARTTLS and sign-in when set) without a transfer: a NOOP.
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard);
    perform(curl.get(), settings);
}

} // namespace vq::cloud::mail
