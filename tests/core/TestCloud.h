#pragma once

// A scripted cloud service on loopback for sign-in tests: each test installs the
// handlers it needs and reads back what the program sent.

#include <httplib.h>

#include "Access.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class TestCloud {
public:
    struct Seen {
        std::string method;
        std::string path;
        std::string authorization;
        std::string cookie;
    };

    TestCloud()
    {
        m_server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(Seen { request.method, request.path, request.get_header_value("Authorization"),
                request.get_header_value("Cookie") });
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~TestCloud()
    {
        m_server.stop();
        m_thread.join();
    }

    httplib::Server& server() { return m_server; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int port() const { return m_port; }

    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    int count(const std::string& method, const std::string& path) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const Seen& s : m_seen)
            n += s.method == method && s.path == path;
        return n;
    }
    int total() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_seen.size());
    }

    static void json(httplib::Response& response, int status, const QJsonObject& body)
    {
        response.status = status;
        response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    }
    static QJsonObject bodyOf(const httplib::Request& request)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// Holds a handler of the test cloud until the test lets it answer: a service that
// has accepted the call and not answered yet. Shared with the handler, so a handler
// still waiting when the test ends is let go (never for longer than 10 s).
class Gate {
public:
    static std::shared_ptr<Gate> make() { return std::make_shared<Gate>(); }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        m_answered = true;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    bool waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // The handler has gone on to answer.
    bool answered() const
    {
        std::lock_guard lock(m_mutex);
        return m_answered;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    bool m_waiting = false;
    bool m_answered = false;
};

// Opens the gates it was given when it goes, so no handler outlives a failed test.
struct GateOpener {
    std::vector<std::shared_ptr<Gate>> gates;
    ~GateOpener()
    {
        for (auto& g : gates)
            g->open();
    }
};

// A session answer as the service gives one.
inline QJsonObject sessionAnswer(const QString& userId, const QString& role, const QString& accessToken,
    const QString& refreshToken, const QString& mode = QStringLiteral("cloud"))
{
    QJsonValue accessRecord = QJsonValue::Null;
    if (role == QLatin1String("manager")) {
        access::Role manager;
        manager.id = QStringLiteral("r-manager");
        manager.name = QStringLiteral("Manager");
        manager.permissions = access::managerPresetKeys();
        accessRecord = access::buildAccess(role, &manager).toJson();
    }
    return QJsonObject {
        { "access", accessRecord },
        { "accessToken", accessToken },
        { "refreshToken", refreshToken },
        { "user",
            QJsonObject { { "id", userId }, { "businessId", "b1" }, { "name", "Esi Badu" }, { "phone", "0241234567" },
                { "email", "esi@example.com" }, { "role", role } } },
        { "business", QJsonObject { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", mode } } },
    };
}

} // namespace vq::test
