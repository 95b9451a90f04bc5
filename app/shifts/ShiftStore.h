#pragma once

#include "Shifts.h"

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <functional>
#include <memory>

namespace vq {
class AuthStore;
class Toasts;
} // namespace vq

namespace vq::shifts {

// The `shift` state of the running program (the signed-in user's open shift, whether a
// start or an end is running, the last failure) with its events and their effects.
// QML reads it as the singleton `Shift`.
class ShiftStore : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shift)
    QML_SINGLETON
    Q_PROPERTY(bool hasActiveShift READ hasActiveShift NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool barVisible READ barVisible NOTIFY changed)
    Q_PROPERTY(QString barText READ barText NOTIFY tick)
    // The start dialog's refusal of the typed float.
    Q_PROPERTY(QString dialogError READ dialogError NOTIFY changed)
public:
    struct Services {
        LocalDatabase* database = nullptr;
        AuthStore* auth = nullptr;
        Toasts* toasts = nullptr;
        std::function<std::optional<QString>()> activeBranch; // where sales are booked now
        ShiftService::Clock clock; // default: now
    };
    ShiftStore(Services services, QObject* parent = nullptr);
    ~ShiftStore() override;
    static ShiftStore* create(QQmlEngine*, QJSEngine*);
    static void setInstance(ShiftStore* store);

    const std::optional<Shift>& activeShift() const { return m_active; }
    bool hasActiveShift() const { return m_active.has_value(); }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    bool barVisible() const;
    QString barText() const;
    QString dialogError() const { return m_dialogError; }

    // Events.
    Q_INVOKABLE void activeShiftRequested();
    // The start dialog opened: its error goes.
    Q_INVOKABLE void dialogOpened();
    // The typed float: true when it was accepted and the start requested (the dialog closes).
    Q_INVOKABLE bool startSubmitted(const QString& typedFloat);
    void startRequested(const std::optional<QString>& openingFloat);
    Q_INVOKABLE void endRequested();

signals:
    void changed();
    void tick();
    // A shift started or ended on this device: the till reads the open shift again.
    void shiftChanged();

private:
    struct Who {
        QString businessId;
        QString userId;
    };
    std::optional<Who> signedIn() const;
    void failed(const QString& message);
    void setActive(std::optional<Shift> shift);

    Services m_services;
    std::unique_ptr<ShiftService> m_service;
    std::optional<Shift> m_active;
    bool m_busy = false;
    QString m_error;
    QString m_dialogError;
    QString m_loadedFor; // the user whose shift is shown
    QTimer m_clock;
};

} // namespace vq::shifts
