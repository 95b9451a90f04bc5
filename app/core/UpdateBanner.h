#pragma once

// The desktop update banner (`app-desktop-update-banner`) at the top of the shell: asks
// the host whether a newer version exists when it starts, every two hours, and when the
// window comes back after half an hour; offers it with "Later" and "Update now". Outside
// the desktop host there is never an update, so it never shows.

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <functional>

namespace vq {

class HostBridge;
class Toasts;

class UpdateBanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    Q_PROPERTY(QString updateLabel READ updateLabel NOTIFY changed)

public:
    static constexpr qint64 kEveryMs = 7200000; // two hours
    static constexpr qint64 kOnFocusAfterMs = 1800000; // half an hour

    // `now`: milliseconds on a steady clock (a test's own clock).
    UpdateBanner(HostBridge* host, Toasts* toasts, std::function<qint64()> now = {}, QObject* parent = nullptr);
    static UpdateBanner* create(QQmlEngine*, QJSEngine*);
    static void setInstance(UpdateBanner* banner);

    // The shell is up: check at once, then every two hours.
    Q_INVOKABLE void start();
    // The window gained the focus or the page became visible again.
    Q_INVOKABLE void windowCameBack();
    Q_INVOKABLE void later();
    Q_INVOKABLE void updateNow();

    bool shown() const { return m_offer.has_value() && !m_hidden; }
    QString headline() const;
    QString detail() const;
    bool installing() const { return m_installing; }
    QString updateLabel() const;
    int checks() const { return m_checks; }

signals:
    void changed();

private:
    void check();

    struct Offer {
        QString version;
        QString currentVersion;
        bool operator==(const Offer&) const = default;
    };
    HostBridge* m_host;
    Toasts* m_toasts;
    std::function<qint64()> m_now;
    QTimer m_every;
    std::optional<Offer> m_offer;
    bool m_hidden = false;
    bool m_installing = false;
    bool m_checking = false;
    std::optional<qint64> m_lastCheck;
    int m_checks = 0;
};

} // namespace vq
