#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <functional>
#include <optional>

namespace vq {

class AuthStore;
class Router;

struct MaintenanceRecord {
    QString app;
    QString message;        // empty when the service gave none
    QString endsAt;         // ISO time, empty when none
    QString updatedAt;
    QString supportWhatsapp; // "0" and nine digits, empty when none

    bool operator==(const MaintenanceRecord&) const = default;

    // The `web` entry of the service's answer, when it is switched on. Anything of
    // the wrong shape gives nothing.
    static std::optional<MaintenanceRecord> fromAnswer(const QJsonValue& answer);

    QString displayMessage() const;
    // The back-by time as shown, only while it lies ahead of `now`.
    QString backBy(const QDateTime& now) const;
    // "024 412 3456" for "0244123456".
    QString whatsappDisplay() const;
};

// Polls the cloud's maintenance switch: at start, every 2 minutes and when the
// network returns. A failed poll changes nothing.
class Maintenance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool showNotice READ showNotice NOTIFY changed)
    Q_PROPERTY(bool showScreen READ showScreen NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString backBy READ backBy NOTIFY changed)
    Q_PROPERTY(QString whatsapp READ whatsapp NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)

public:
    static constexpr int kPollMs = 120000;
    // Asks the service once; the answer is the parsed body, or nothing on failure.
    using Fetch = std::function<void(std::function<void(std::optional<QJsonValue>)>)>;

    Maintenance(AuthStore* auth, Router* router, Fetch fetch, QObject* parent = nullptr);
    static Maintenance* create(QQmlEngine*, QJSEngine*);
    static void setInstance(Maintenance* m);

    void start();
    void poll();
    void apply(const std::optional<QJsonValue>& answer);

    bool active() const { return m_record.has_value(); }
    bool showNotice() const;
    bool showScreen() const;
    QString message() const;
    QString backBy() const;
    QString whatsapp() const;
    QString noticeText() const;
    const std::optional<MaintenanceRecord>& record() const { return m_record; }

signals:
    void changed();

private:
    AuthStore* m_auth;
    Router* m_router;
    Fetch m_fetch;
    QTimer m_timer;
    std::optional<MaintenanceRecord> m_record;
};

} // namespace vq
