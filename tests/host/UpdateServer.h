#pragma once

// The world of an update test: a certificate authority, certificates made by `openssl`,
// key pairs and signatures made by the real `minisign`, and HTTPS servers on loopback
// that serve a manifest and installers.

// Debian builds cpp-httplib with TLS; its pkg-config flags turn it on here too.
#include <httplib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vq::test {

inline QByteArray run(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + ' ' + arguments.join(' ') + " failed: "
            + QString::fromUtf8(process.readAllStandardError())).toStdString());
    return process.readAllStandardOutput();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Certificates for 127.0.0.1: one from the test authority, one from it for another host
// name, and one signed by itself.
struct TestPki {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    TestPki()
    {
        const QStringList ec { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
        run("openssl", QStringList { "req", "-x509" } + ec
                + QStringList { "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Vendorquill Test CA" },
            dir.path());
        issue("server", "subjectAltName=IP:127.0.0.1");
        issue("wrong-name", "subjectAltName=DNS:other.example");
        run("openssl", QStringList { "req", "-x509" } + ec
                + QStringList { "-keyout", "self.key", "-out", "self.pem", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1" },
            dir.path());
    }

    QList<QSslCertificate> authority() const { return QSslCertificate::fromPath(path("ca.pem")); }

private:
    void issue(const QString& name, const QString& altName)
    {
        writeFile(dir.filePath(name + ".ext"),
            (altName + "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n").toUtf8());
        run("openssl",
            { "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key",
                "-out", name + ".csr", "-subj", "/CN=" + name },
            dir.path());
        run("openssl",
            { "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                name + ".pem", "-days", "2", "-extfile", name + ".ext" },
            dir.path());
    }
};

// A minisign key pair made by the real tool, and its signatures.
struct MinisignTool {
    QString dir;
    QString name;

    MinisignTool(const QString& folder, const QString& keyName)
        : dir(folder)
        , name(keyName)
    {
        run("minisign", { "-G", "-f", "-W", "-p", name + ".pub", "-s", name + ".key" }, dir);
    }

    // What the program is built with: the Base64 of the public key file.
    QByteArray publicKeyConfig() const { return readFile(dir + '/' + name + ".pub").toBase64(); }

    // The signature file's text for a file, prehashed unless `legacy`.
    QByteArray sign(const QString& file, bool legacy = false, const QString& trustedComment = "timestamp:1 file:installer") const
    {
        QStringList arguments { "-S", "-s", name + ".key", "-m", file, "-x", file + ".minisig", "-t", trustedComment };
        if (legacy)
            arguments << "-l";
        run("minisign", arguments, dir);
        return readFile(file + ".minisig");
    }
};

// An HTTPS server on loopback. Paths answer with a body, or with a status alone.
class HttpsServer {
public:
    HttpsServer(const QString& certificate, const QString& key)
        : m_server(certificate.toLocal8Bit().constData(), key.toLocal8Bit().constData())
    {
        if (!m_server.is_valid())
            throw std::runtime_error("the test server's certificate did not load");
        m_server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            ++m_requests;
            std::lock_guard lock(m_mutex);
            const auto found = m_routes.find(request.path);
            if (found == m_routes.end()) {
                response.status = 404;
                return;
            }
            response.status = found->second.status;
            if (found->second.body) {
                auto body = found->second.body;
                // Sent in pieces, as a large installer would be.
                response.set_content_provider(body->size(), "application/octet-stream",
                    [body](size_t offset, size_t length, httplib::DataSink& sink) {
                        sink.write(body->data() + offset, std::min<size_t>(length, 64 * 1024));
                        return true;
                    });
            }
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~HttpsServer()
    {
        m_server.stop();
        m_thread.join();
    }

    void serve(const std::string& path, const QByteArray& body, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_routes[path] = { status, std::make_shared<std::string>(body.toStdString()) };
    }
    void answer(const std::string& path, int status)
    {
        std::lock_guard lock(m_mutex);
        m_routes[path] = { status, nullptr };
    }
    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path); }
    int port() const { return m_port; }
    int requests() const { return m_requests; }

private:
    struct Route {
        int status = 200;
        std::shared_ptr<std::string> body;
    };
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests { 0 };
    std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
};

} // namespace vq::test
