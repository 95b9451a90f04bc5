// The cloud service under attack on loopback: while each attack runs, a legitimate till
// asks GET /businesses/me over and over, and the service's resident memory is sampled.
//
//   bench_cloud_attack [--backend sqlite|postgres] [--seconds 5] [--argon-mem-kib 65536]
//
// The service runs in a child process (so its memory is measured alone) with its real
// settings and real password hashing, on a new SQLite file or a new schema of the
// PostgreSQL database named by --pg-url or VQ_TEST_PG_URL (dropped afterwards). Attackers
// connect from other loopback addresses than the till (all of 127/8 reaches the service).
// Every attack is bounded in time and in connections.
//
// Attacks:
//   chunked login     4 clients each streaming a 40 MiB chunked body to /auth/login
//   wrong logins N    N clients (8, 16, 48) sending wrong passwords for unknown accounts,
//                     each from an address of its own, so that every attempt is hashed
//   half-open         200 connections (50 from each of 4 addresses) that send part of
//                     a request head and then nothing
//   guessing          8 clients guessing the till owner's password from one address
// Each line gives the till's p50, p99 and max latency and errors, the service's peak
// resident memory, and what the attackers got back.

#include "Access.h"
#include "service/Accounts.h"
#include "service/CloudService.h"
#include "service/Context.h"
#include "storage/Sql.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vq::cloud;
using Steady = std::chrono::steady_clock;

namespace {

const char kPhone[] = "0209999999";
const char kPassword[] = "attack-bench-password";

struct Options {
    QString backend = QStringLiteral("sqlite");
    QString pgUrl = qEnvironmentVariable("VQ_TEST_PG_URL");
    double seconds = 5;
    qint64 argonMemKib = 64 * 1024;
};

// --- the service, in a child process --------------------------------------------------

[[noreturn]] void serveInChild(const ServiceConfig& base, int portPipe)
{
    try {
        ServiceConfig config = base;
        CloudService service(config);
        {
            auto c = service.context().db().acquire();
            sql::Transaction tx(*c);
            const QString shop = accounts::createBusiness(
                *c, service.context(), { QStringLiteral("Attack Bench Shop"), accounts::kModeCloud, false });
            accounts::NewUser owner;
            owner.businessId = shop;
            owner.name = QStringLiteral("Till Owner");
            owner.phone = QString::fromLatin1(kPhone);
            owner.password = QString::fromLatin1(kPassword);
            owner.role = vq::access::kOwnerRole;
            accounts::createUser(*c, service.context(), owner);
            tx.commit();
        }
        const int port = service.bind();
        [[maybe_unused]] const auto n = ::write(portPipe, &port, sizeof port);
        ::close(portPipe);
        service.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "service failed: %s\n", e.what());
    }
    std::_Exit(0);
}

long residentKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// --- clients ---------------------------------------------------------------------------

int connectFrom(const std::string& from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The status of the answer on the connection, 0 when none came.
int readStatus(int fd)
{
    char buffer[4096];
    std::string got;
    while (got.size() < 12) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return 0;
        got.append(buffer, std::size_t(n));
    }
    return std::atoi(got.c_str() + 9);
}

// POST /auth/login from a given address; the status, 0 when no answer came.
int login(const std::string& from, int port, const std::string& identifier, const std::string& password)
{
    const int fd = connectFrom(from, port);
    if (fd < 0)
        return 0;
    const std::string body = R"({"identifier":")" + identifier + R"(","password":")" + password + R"("})";
    const bool sent = sendAll(fd,
        "POST /auth/login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\nConnection: close\r\n"
        "Content-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body);
    const int status = sent ? readStatus(fd) : 0;
    ::close(fd);
    return status;
}

struct Outcome {
    std::mutex mutex;
    std::map<int, long> statuses; // what the attackers got back; 0: cut off or no answer
    void count(int status)
    {
        std::lock_guard lock(mutex);
        ++statuses[status];
    }
    std::string text()
    {
        std::string out;
        for (const auto& [status, n] : statuses)
            out += (out.empty() ? "" : " ") + std::to_string(status) + "x" + std::to_string(n);
        return out.empty() ? "-" : out;
    }
};

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size() - 1) + 0.5))];
}

// Runs `attack` (given a stop flag) while the till asks for its business and memory is
// sampled, for `seconds`.
template <typename Attack>
void phase(const char* name, const Options& o, pid_t service, int port, const std::string& accessToken, Attack attack)
{
    std::atomic<bool> stop { false };
    Outcome outcome;
    std::atomic<long> peak { residentKib(service) };
    const long before = peak;
    std::thread sampler([&] {
        while (!stop) {
            peak = std::max(peak.load(), residentKib(service));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::thread attacker([&] { attack(stop, outcome); });

    std::vector<double> latencies;
    long errors = 0;
    httplib::Client till("127.0.0.1", port);
    till.set_keep_alive(true);
    till.set_read_timeout(10, 0);
    till.set_connection_timeout(10, 0);
    const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(o.seconds));
    while (Steady::now() < end && latencies.size() < 200000) {
        const auto t0 = Steady::now();
        const auto r = till.Get("/businesses/me", { { "Authorization", "Bearer " + accessToken } });
        latencies.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        if (!r || r->status != 200)
            ++errors;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    attacker.join();
    sampler.join();
    // Let what the attack left queued finish before the next one starts.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::sort(latencies.begin(), latencies.end());
    std::printf("%-22s %-8s till: n=%zu errors=%ld p50=%.1f ms p99=%.1f ms max=%.1f ms | service RSS %ld -> peak %ld MB | "
                "attackers got: %s\n",
        name, o.backend.toUtf8().constData(), latencies.size(), errors, percentile(latencies, 0.5),
        percentile(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back(), before / 1024, peak / 1024,
        outcome.text().c_str());
    std::fflush(stdout);
}

// Runs `count` attacker threads until stopped.
template <typename Step> void crowd(int count, std::atomic<bool>& stop, Outcome& outcome, Step step)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            for (long n = 0; !stop && n < 100000; ++n)
                outcome.count(step(i, n));
        });
    }
    for (auto& t : threads)
        t.join();
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString key = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (key == u"--backend")
            o.backend = value;
        else if (key == u"--pg-url")
            o.pgUrl = value;
        else if (key == u"--seconds")
            o.seconds = std::clamp(value.toDouble(), 1.0, 60.0);
        else if (key == u"--argon-mem-kib")
            o.argonMemKib = std::clamp<qint64>(value.toLongLong(), 8, 1024 * 1024);
    }

    QTemporaryDir dir;
    ServiceConfig config;
    config.port = 0;
    config.logRequests = false;
    config.passwordCost.memLimitBytes = std::size_t(o.argonMemKib) * 1024;
    QString schema;
    if (o.backend == u"postgres") {
        if (o.pgUrl.isEmpty()) {
            std::fprintf(stderr, "Give --pg-url or set VQ_TEST_PG_URL (scripts/start-test-postgres.sh starts one).\n");
            return 2;
        }
        schema = QStringLiteral("attack_") + QUuid::createUuid().toString(QUuid::Id128);
        sql::Database::open(o.pgUrl, 1)->acquire()->exec(QStringLiteral("CREATE SCHEMA ") + schema);
        QUrl url(o.pgUrl);
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("options"), QStringLiteral("-csearch_path=") + schema);
        url.setQuery(query);
        config.databaseUrl = url.toString(QUrl::FullyEncoded);
    } else {
        config.sqlitePath = dir.filePath(QStringLiteral("attack.sqlite"));
    }

    int ports[2];
    if (::pipe(ports) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ports[0]);
        serveInChild(config, ports[1]);
    }
    ::close(ports[1]);
    int port = 0;
    if (::read(ports[0], &port, sizeof port) != sizeof port) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    ::close(ports[0]);

    std::string accessToken;
    {
        httplib::Client setup("127.0.0.1", port);
        setup.set_read_timeout(30, 0);
        const auto r = setup.Post("/auth/login",
            std::string(R"({"identifier":")") + kPhone + R"(","password":")" + kPassword + R"("})", "application/json");
        if (!r || r->status != 200) {
            std::fprintf(stderr, "sign-in failed\n");
            ::kill(child, SIGTERM);
            return 1;
        }
        accessToken = QJsonDocument::fromJson(QByteArray::fromStdString(r->body))
                          .object()
                          .value(QStringLiteral("accessToken"))
                          .toString()
                          .toStdString();
    }

    phase("no attack", o, child, port, accessToken, [](std::atomic<bool>&, Outcome&) { });

    phase("chunked login 40 MiB", o, child, port, accessToken, [&](std::atomic<bool>& stop, Outcome& outcome) {
        crowd(4, stop, outcome, [&](int i, long) {
            const int fd = connectFrom("127.0.1." + std::to_string(i + 1), port);
            if (fd < 0)
                return 0;
            std::string head = "POST /auth/login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n";
            bool open = sendAll(fd, head);
            char size[16];
            const std::string data = "{\"identifier\":\"" + std::string(64 * 1024 - 15, '0');
            std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            const std::string piece = size + data + "\r\n";
            for (std::size_t sent = 0; open && sent < 40u * 1024 * 1024 && !stop; sent += piece.size())
                open = sendAll(fd, piece);
            if (open)
                open = sendAll(fd, "0\r\n\r\n");
            const int status = readStatus(fd);
            ::close(fd);
            return status;
        });
    });

    for (int n : { 8, 16, 48 }) {
        const std::string name = "wrong logins x" + std::to_string(n);
        phase(name.c_str(), o, child, port, accessToken, [&](std::atomic<bool>& stop, Outcome& outcome) {
            crowd(n, stop, outcome, [&](int i, long k) {
                // A new address and an unknown account for every attempt: no count reaches
                // a limit, so every attempt is hashed.
                const int a = int(k % 250) + 1;
                const std::string from = "127." + std::to_string(10 + i) + "." + std::to_string(a / 250) + "."
                    + std::to_string(a % 250 + 1);
                return login(from, port, "02" + std::to_string(40000000 + i * 100000 + k), "wrong-password");
            });
        });
    }

    phase("half-open x200", o, child, port, accessToken, [&](std::atomic<bool>& stop, Outcome& outcome) {
        std::vector<int> held;
        for (int i = 0; i < 200; ++i) {
            const int fd = connectFrom("127.0.2." + std::to_string(i % 4 + 1), port);
            if (fd < 0) {
                outcome.count(0);
                continue;
            }
            sendAll(fd, i % 2 ? "POST /auth/login HTTP/1.1\r\nHost: bench\r\nContent-Le" : "GET /public/he");
            held.push_back(fd);
        }
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int fd : held) {
            // Still held by the attacker (the service may have closed those over its cap).
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            outcome.count(n == 0 ? -1 : 1);
            ::close(fd);
        }
    });

    phase("guessing x8", o, child, port, accessToken, [&](std::atomic<bool>& stop, Outcome& outcome) {
        crowd(8, stop, outcome, [&](int i, long k) {
            return login("127.0.3.1", port, kPhone, "guess-" + std::to_string(i) + "-" + std::to_string(k));
        });
    });

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!schema.isEmpty())
        sql::Database::open(o.pgUrl, 1)
            ->acquire()
            ->exec(QStringLiteral("DROP SCHEMA ") + schema + QStringLiteral(" CASCADE"));
    std::printf("half-open: attackers got 1 = connection still held at the end, -1 = closed by the service\n");
    return 0;
}
