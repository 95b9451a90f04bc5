#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QUrl>

namespace vq {

class Router;
class SignInService;

// The people who have signed in on this device, as the PIN screen lists them.
class PinPeopleModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UserIdRole = Qt::UserRole + 1, NameRole, InitialsRole, RoleLabelRole, HasPinRole, PhoneRole };

    struct Person {
        QString userId;
        QString name;
        QString initials;
        QString roleLabel;
        QString phone;
        QString email;
        bool hasPin = false;
    };

    using QAbstractListModel::QAbstractListModel;
    void setPeople(QList<Person> people);
    const QList<Person>& people() const { return m_people; }
    const Person* find(const QString& userId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Person> m_people;
};

// The PIN screen `app-pin`: choose a name, type four digits, and be signed in
// online, offline, or told why not. Keyboard digits and Backspace work as the keypad.
class PinScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractListModel* people READ people CONSTANT)
    Q_PROPERTY(bool hasPeople READ hasPeople NOTIFY changed)
    Q_PROPERTY(bool choosing READ choosing NOTIFY changed)
    Q_PROPERTY(QString chosenName READ chosenName NOTIFY changed)
    Q_PROPERTY(QString chosenInitials READ chosenInitials NOTIFY changed)
    Q_PROPERTY(QString chosenRoleLabel READ chosenRoleLabel NOTIFY changed)
    Q_PROPERTY(int digitCount READ digitCount NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool waitingForService READ waitingForService NOTIFY changed)
    Q_PROPERTY(QString waitingText MEMBER kWaitingForService CONSTANT)
    Q_PROPERTY(QUrl brandLogoUrl READ brandLogoUrl NOTIFY changed)
    Q_PROPERTY(QString nobodyText MEMBER kNobodyYet CONSTANT)
    Q_PROPERTY(QString noPinLabel MEMBER kNoPinOnDevice CONSTANT)

public:
    static constexpr int kPinLength = 4;
    static const QString kNoPinNotice;
    static const QString kLastTryNotice;
    static const QString kWrongNotice;
    static const QString kNoPinOnDevice;
    static const QString kNobodyYet;
    static const QString kCheckFailed;
    static const QString kWaitingForService;

    explicit PinScreenModel(QObject* parent = nullptr);
    PinScreenModel(SignInService* signIn, Router* router, QObject* parent = nullptr);
    ~PinScreenModel() override;

    QAbstractListModel* people() { return &m_people; }
    const PinPeopleModel& peopleList() const { return m_people; }
    bool hasPeople() const { return m_people.rowCount() > 0; }
    bool choosing() const { return m_chosen.isEmpty(); }
    QString chosenName() const;
    QString chosenInitials() const;
    QString chosenRoleLabel() const;
    int digitCount() const { return int(m_digits.size()); }
    QString notice() const { return m_notice; }
    bool locked() const { return m_lockedUntil > 0; }
    bool busy() const { return m_busy; }
    // The PIN was right on the device and the service is being asked.
    bool waitingForService() const { return m_waiting; }
    QUrl brandLogoUrl() const;

    // Lists the people; `preselectUserId` (the route's `user`) opens the keypad for
    // that person when they have a PIN here.
    Q_INVOKABLE void load(const QString& preselectUserId);
    // A person without a PIN is handed to the login screen with their phone number.
    Q_INVOKABLE void choose(const QString& userId);
    Q_INVOKABLE void chooseDifferent();
    Q_INVOKABLE void pressDigit(int digit);
    Q_INVOKABLE void deleteDigit();
    // A key from the keyboard: true when it was a digit or Backspace.
    Q_INVOKABLE bool handleKey(int key, const QString& text);
    Q_INVOKABLE void backToLogin();
    // While waiting for the service: back to the keypad, the call's answer dropped.
    Q_INVOKABLE void cancelSignIn();
    // While waiting for the service: an offline session at once, as with no network.
    Q_INVOKABLE void signInOffline();

    // Once a second while locked: the countdown, and the notice cleared when it ends.
    void tick();

signals:
    void changed();

private:
    void reload();
    void verify();
    void showLock(qint64 until);
    void stopWaiting();

    QPointer<SignInService> m_signIn; // may go first when the program closes
    Router* m_router;
    PinPeopleModel m_people;
    QString m_chosen;
    QString m_digits;
    QString m_notice;
    bool m_busy = false;
    bool m_waiting = false;
    // Each verification's answer is used only while it is still the latest.
    quint64 m_attempt = 0;
    qint64 m_lockedUntil = 0;
    QTimer m_countdown;
};

} // namespace vq
