/*
 * Makes sure a CUPS scheduler is running once per suite, starting it as root through a script when
 * needed. Each test then gets its own raw print queue whose device is a socket URI pointing at a
 * loopback listener. The listener keeps every byte that arrives, so a test can print to the queue
 * and compare what reached the fake printer. When no scheduler can be had, a reason is kept in a
 * static and every test of the suite skips with it. A queue is added in SetUp and removed in
 * TearDown only if adding worked.
 */
#pragma once

// A real CUPS scheduler with a raw queue whose device is a TCP listener of the test
// on loopback, as a network receipt printer on port 9100 would be.
#include "TempDir.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

namespace vq::test {

struct CommandRun {
    int exitCode = -1;
    QString output;
};

// Output and errors share one channel. exitCode stays -1 when the program fails to start or does
// not exit normally, so callers test for 0.
inline CommandRun run(const QString& program, const QStringList& args, int limitMs = 30000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    CommandRun r;
    if (!p.waitForStarted(limitMs)) {
        r.output = program + QStringLiteral(" could not be started");
        return r;
    }
    p.waitForFinished(limitMs);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return r;
}

inline bool schedulerRunning()
{
    // The scheduler is detected by the text lpstat -r prints, not by its exit code.
    return run(u"lpstat"_qs, { u"-r"_qs }).output.contains(u"scheduler is running");
}

// The printer on the far side of the queue: takes one connection and keeps every
// byte until CUPS closes it.
class FakeNetworkPrinter : public QObject {
public:
    // Port 0 lets the system pick a free port, which port() reads back for the queue's URI.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    bool finished() const { return m_finished; }
    const QByteArray& received() const { return m_received; }

    FakeNetworkPrinter()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // Parenting each socket to the printer keeps it alive through the test and frees
                // it with the printer.
                s->setParent(this);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { m_received += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    // Bytes still buffered at disconnect are read before finished() turns true, so
                    // received() is complete once it does.
                    m_received += s->readAll();
                    m_finished = true;
                });
            }
        });
    }

private:
    QTcpServer m_server;
    QByteArray m_received;
    bool m_finished = false;
};

class CupsPrinting : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (schedulerRunning())
            return;
        if (geteuid() != 0) {
            s_skipReason = "CUPS is not running and only root can start it; run scripts/start-cups.sh as root";
            return;
        }
        // The start script gets 60 s instead of the default 30 s. Success is judged by asking the
        // scheduler again, not by the script's exit code.
        const CommandRun started = run(QStringLiteral(VQ_START_CUPS_SCRIPT), {}, 60000);
        if (!schedulerRunning())
            s_skipReason = "CUPS could not be started: " + started.output.toStdString();
    }

    void SetUp() override
    {
        if (!s_skipReason.empty())
            GTEST_SKIP() << s_skipReason;
        ASSERT_TRUE(m_printer.listen());
        // The process id and a per-process counter give each queue a name distinct across tests
        // and concurrent test runs.
        m_queue = QStringLiteral("vq-test-%1-%2").arg(getpid()).arg(++s_queues);
        // The raw model passes job bytes to the socket unchanged, and -E enables the queue so it
        // accepts jobs.
        const CommandRun added = run(u"lpadmin"_qs,
            { u"-p"_qs, m_queue, u"-E"_qs, u"-v"_qs, u"socket://127.0.0.1:%1"_qs.arg(m_printer.port()), u"-m"_qs,
                u"raw"_qs });
        if (added.exitCode != 0)
            GTEST_SKIP() << "cannot add a CUPS queue here (lpadmin needs CUPS admin rights): "
                         << added.output.toStdString();
        m_added = true;
    }

    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, so m_added keeps it from deleting a queue that
        // was never added.
        if (m_added)
            run(u"lpadmin"_qs, { u"-x"_qs, m_queue });
    }

    inline static std::string s_skipReason;
    inline static int s_queues = 0;
    FakeNetworkPrinter m_printer;
    QString m_queue;
    bool m_added = false;
};

} // namespace vq::test
