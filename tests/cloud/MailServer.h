/*
 * Starts an aiosmtpd SMTP server as a python3 child process on a loopback port found by binding
 * port 0, then reads back the messages it stores as ReceivedMail values. The constructor launches
 * the process and polls the port until a TCP connect succeeds, and records the outcome for
 * started(). messages() reads the maildir files under the temporary directory's mail/new in
 * modification-time order and parses each one. messagesTo() polls that list for up to five seconds
 * until enough messages for one address appear. The destructor terminates the process and kills it
 * if it has not ended within five seconds.
 */
#pragma once

// A real SMTP server for the account mail tests: Debian's aiosmtpd, started on a free
// loopback port, keeping every message it accepts in a maildir the test reads back.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vq::test {

// One message as the server received it.
struct ReceivedMail {
    QString to;
    QString subject;
    QString text; // the decoded body

    // The first match of `pattern`'s first group in the body, or empty.
    QString find(const QString& pattern) const
    {
        // The pattern is compiled on every call, and a pattern without a capture group yields an
        // empty string. For example, "code (\\d+)" on "your code 123456" returns "123456".
        const auto match = QRegularExpression(pattern).match(text);
        return match.hasMatch() ? match.captured(1) : QString();
    }
};

class MailServer {
public:
    MailServer()
    {
        // The port is chosen before the launch because it goes on the command line; the probe
        // socket is already closed, so the server can bind it.
        m_port = freePort();
        // Merged channels let output() show stderr next to stdout, which is where a failed launch
        // reports its cause.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The final path is the Mailbox handler's argument. The handler writes a maildir there,
        // which is why messages() reads mail/new below it.
        m_process.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-c"),
                QStringLiteral("aiosmtpd.handlers.Mailbox"), m_dir.filePath(QStringLiteral("mail")) });
        // This is true only if the process starts within 10 s and then accepts a connection within
        // waitUntilListening's 15 s, so a test should check started() before it sends anything.
        m_started = m_process.waitForStarted(10000) && waitUntilListening();
    }
    ~MailServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    MailServer(const MailServer&) = delete;
    MailServer& operator=(const MailServer&) = delete;

    bool started() const { return m_started; }
    // readAll drains the buffered output, so each call returns only what arrived since the
    // previous call; that is also why this accessor is not const.
    QString output() { return QString::fromUtf8(m_process.readAll()); }
    int port() const { return m_port; }

    // Every message received so far, oldest first.
    QList<ReceivedMail> messages() const
    {
        QList<ReceivedMail> out;
        QDir inbox(m_dir.filePath(QStringLiteral("mail/new")));
        QFileInfoList files = inbox.entryInfoList(QDir::Files);
        // std::sort is not stable, so files with equal modification times come back in no fixed
        // order.
        std::sort(files.begin(), files.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
        for (const QFileInfo& info : files) {
            QFile file(info.filePath());
            // A file that cannot be opened is skipped rather than reported.
            if (file.open(QIODevice::ReadOnly))
                out << parse(file.readAll());
        }
        return out;
    }

    // The messages to one address, waiting briefly for the server to write them down.
    QList<ReceivedMail> messagesTo(const QString& address, int atLeast = 1) const
    {
        QList<ReceivedMail> found;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            // Each pass re-reads every message, so the list is cleared first to avoid counting a
            // message twice.
            found.clear();
            for (const ReceivedMail& m : messages())
                if (m.to.compare(address, Qt::CaseInsensitive) == 0)
                    found << m;
            // The loop returns as soon as atLeast matches exist. After the deadline it returns
            // whatever it has, possibly fewer, so callers should check the size.
            if (found.size() >= atLeast)
                break;
            QThread::msleep(20);
        } while (std::chrono::steady_clock::now() < limit);
        return found;
    }

    // A port nothing listens on, for a mail server that is down.
    static int closedPort() { return freePort(); }

private:
    static ReceivedMail parse(const QByteArray& raw)
    {
        ReceivedMail mail;
        QByteArray text = raw;
        // Line endings are turned into bare LF so that the header block ends at the first "\n\n".
        text.replace("\r\n", "\n");
        const qsizetype split = text.indexOf("\n\n");
        const QList<QByteArray> headers = text.left(split).split('\n');
        bool base64 = false;
        for (const QByteArray& line : headers) {
            // A header line without a colon gets colon = -1, so the whole line becomes both the
            // name and the value, and it matches none of the names below.
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "x-rcptto")
                mail.to = QString::fromUtf8(value);
            else if (name == "subject")
                mail.subject = QString::fromUtf8(value);
            else if (name == "content-transfer-encoding")
                base64 = value.toLower() == "base64";
        }
        const QByteArray body = text.mid(split + 2);
        mail.text = QString::fromUtf8(base64 ? QByteArray::fromBase64(body) : body);
        return mail;
    }

    static int freePort()
    {
        // Binding to port 0 makes the kernel pick a free port, which getsockname then reads back.
        // For example, sin_port in network order comes back through ntohs as a plain number.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(s);
        return ntohs(address.sin_port);
    }

    bool waitUntilListening() const
    {
        // The probe tries every 50 ms for up to 15 s, with a fresh socket each time because a
        // socket whose connect failed is not reused.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < limit) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(quint16(m_port));
            const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(s);
            if (up)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // m_dir is declared before m_process, so it exists before the constructor body hands its mail
    // path to the process, and it is destroyed after the process object.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    bool m_started = false;
};

} // namespace vq::test
