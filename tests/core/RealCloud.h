#pragma once

// The built vendorquill-cloud program, started on a free loopback port with a temporary
// data folder and its demo shops, for tests that sign in against the real service.

#include "TempDir.h"
#include "TestCloud.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace vq::test {

#ifdef VQ_CLOUD_BINARY
inline constexpr const char* kCloudBinary = VQ_CLOUD_BINARY;
#else
inline constexpr const char* kCloudBinary = nullptr;
#endif

// The demo cloud shop's people, by phone number.
inline const QString kOwnerPhone = QStringLiteral("0200000101");
inline const QString kManagerPhone = QStringLiteral("0200000102");
inline const QString kCashierPhone = QStringLiteral("0200000103");

class RealCloud {
public:
    // `extra` options are added to the service's command line (its mail server, say).
    bool start(QString* why, const QStringList& extra = {})
    {
        m_process.setProgram(QString::fromLocal8Bit(kCloudBinary));
        // Cheap password hashing: the test signs in many times and measures nothing.
        m_process.setArguments(QStringList { "serve", "--demo", "--quiet", "--listen", "127.0.0.1", "--port", "0",
                                   "--data-dir", m_data.path(), "--argon-ops", "1", "--argon-mem-kib", "1024" }
            + extra);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            *why = "could not start " + m_process.program();
            return false;
        }
        static const QRegularExpression listening(QStringLiteral("listening on (http://[0-9.]+:[0-9]+)"));
        QByteArray out;
        const bool found = test::waitUntil(
            [&] {
                out += m_process.readAllStandardOutput();
                const auto match = listening.match(QString::fromUtf8(out));
                if (match.hasMatch())
                    m_base = match.captured(1);
                return !m_base.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            60000);
        if (!found || m_base.isEmpty()) {
            *why = "the service did not start: " + QString::fromUtf8(out);
            return false;
        }
        QFile kept(m_data.filePath("demo-credentials.json"));
        if (!kept.open(QIODevice::ReadOnly)) {
            *why = "no demo sign-in details in " + kept.fileName();
            return false;
        }
        m_passwords = QJsonDocument::fromJson(kept.readAll()).object();
        return true;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    ~RealCloud() { stop(); }

    const QString& base() const { return m_base; }
    QString password(const QString& phone) const { return m_passwords.value(phone).toString(); }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QString m_base;
    QJsonObject m_passwords;
};

} // namespace vq::test
