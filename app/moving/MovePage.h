#pragma once

// The screen model of a shop's move between the cloud and this computer: the dialog that
// covers the window while the move runs (`app-cloud-move`, `app-local-move`) and the
// settings page where the owner asks for one (`app-move-shop`).

#include "ShopMove.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace vq {
class AuthStore;
}

namespace vq::moving {

class MovePage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The dialog
    Q_PROPERTY(bool showUp READ showUp NOTIFY changed)
    Q_PROPERTY(bool showDown READ showDown NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    Q_PROPERTY(QString dialogText READ dialogText NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    // The settings page
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString askLabel READ askLabel NOTIFY changed)
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY changed)
    Q_PROPERTY(QString cannotAskText READ cannotAskText NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)

public:
    explicit MovePage(QObject* parent = nullptr); // the program's MoveContext
    MovePage(ShopMove* move, AuthStore* auth, QObject* parent = nullptr);

    bool showUp() const;
    bool showDown() const;
    QString dialogTitle() const;
    QString dialogText() const;
    bool running() const;
    bool failed() const;
    double progress() const;
    QString progressText() const;

    // Where the owner would move the shop: up from this computer, down from the cloud.
    Direction target() const;
    QString heading() const;
    QString explanation() const;
    QString askLabel() const { return heading(); }
    bool canAsk() const;
    QString cannotAskText() const;
    bool asking() const { return m_asking; }
    bool confirming() const { return m_confirming; }
    QString confirmTitle() const;
    QString confirmText() const;
    QString confirmLabel() const;

    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void askToMove(); // opens the confirmation
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void confirm(); // asks the service

signals:
    void changed();
    // The service would not move the shop: the sentence for an error toast.
    void refused(const QString& message);

private:
    QPointer<ShopMove> m_move;
    QPointer<AuthStore> m_auth;
    bool m_asking = false;
    bool m_confirming = false;
};

} // namespace vq::moving
