/*
 * Drives the PIN sign-in screen. PinPeopleModel holds the sorted list of people with a session on
 * this device, and PinScreenModel walks one person from choosing a name, through typing digits, to
 * the sign-in service's answer. Every state change is published through the single changed signal,
 * which QML reads back through the properties. Each verification is tagged with an attempt number;
 * stopWaiting and every new verify bump it, so older answers are ignored. A lock from too many
 * wrong PINs is shown as a once-a-second countdown, and navigation after sign-in is queued to the
 * router rather than run inside the callback.
 */
#include "PinScreenModel.h"

#include "DateTime.h"
#include "DeviceSessions.h"
#include "Environment.h"
#include "Router.h"
#include "SignInService.h"

#include <algorithm>

namespace vq {

// ---- PinPeopleModel ----

void PinPeopleModel::setPeople(QList<Person> people)
{
    // A full reset rather than row inserts: the whole list is replaced at once, so views drop any
    // index they held.
    beginResetModel();
    m_people = std::move(people);
    endResetModel();
}

// Returns a pointer into m_people, valid only until the next setPeople. It is null when no person
// has that id, including an empty id.
const PinPeopleModel::Person* PinPeopleModel::find(const QString& userId) const
{
    for (const Person& p : m_people)
        if (p.userId == userId)
            return &p;
    return nullptr;
}

int PinPeopleModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_people.size());
}

QVariant PinPeopleModel::data(const QModelIndex& index, int role) const
{
    // A row past the end, such as a stale index after a reset, gives an empty variant.
    if (!index.isValid() || index.row() >= m_people.size())
        return {};
    const Person& p = m_people.at(index.row());
    switch (role) {
    case UserIdRole:
        return p.userId;
    case NameRole:
        return p.name;
    case InitialsRole:
        return p.initials;
    case RoleLabelRole:
        return p.roleLabel;
    case HasPinRole:
        return p.hasPin;
    case PhoneRole:
        return p.phone;
    }
    return {};
}

// These names are what QML delegates read, e.g. model.hasPin reads HasPinRole. Email is kept on
// Person for the hand-over but has no role here.
QHash<int, QByteArray> PinPeopleModel::roleNames() const
{
    return { { UserIdRole, "userId" }, { NameRole, "name" }, { InitialsRole, "initials" },
        { RoleLabelRole, "roleLabel" }, { HasPinRole, "hasPin" }, { PhoneRole, "phone" } };
}

// ---- PinScreenModel ----

const QString PinScreenModel::kNoPinNotice
    = QStringLiteral("PIN login isn’t set up on this device yet, log in with email and password, then set one up from "
                     "the profile menu.");
const QString PinScreenModel::kLastTryNotice
    = QStringLiteral("Incorrect PIN. One more try before this device pauses PIN sign-in briefly.");
const QString PinScreenModel::kWrongNotice = QStringLiteral("Incorrect PIN, try again.");
const QString PinScreenModel::kNoPinOnDevice = QStringLiteral("No PIN on this device");
const QString PinScreenModel::kNobodyYet
    = QStringLiteral("No one has signed in on this device yet, log in with email and password first.");
const QString PinScreenModel::kCheckFailed = QStringLiteral("Could not check the PIN, try again.");
const QString PinScreenModel::kWaitingForService = QStringLiteral("Signing you in…");

// Used by QML: it takes the process-wide sign-in service and router instances.
PinScreenModel::PinScreenModel(QObject* parent)
    : PinScreenModel(SignInService::instance(), Router::instance(), parent)
{
}

PinScreenModel::PinScreenModel(SignInService* signIn, Router* router, QObject* parent)
    : QObject(parent)
    , m_signIn(signIn)
    , m_router(router)
    , m_people(this)
{
    // The countdown ticks only while a lock is shown; showLock starts it and tick stops it.
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, &PinScreenModel::tick);
    // Sessions coming or going on the device rebuild the list; a new brand logo only needs the
    // properties re-read.
    if (m_signIn)
        connect(m_signIn, &SignInService::deviceSessionsChanged, this, &PinScreenModel::reload);
    if (m_signIn)
        connect(m_signIn, &SignInService::brandLogoChanged, this, &PinScreenModel::changed);
    // Filled at once so hasPeople is right before load runs.
    reload();
}

void PinScreenModel::reload()
{
    // Rebuilt from the device's sessions, asking the PIN store for each person whether a PIN is
    // kept here. With no sign-in service the list is empty.
    QList<PinPeopleModel::Person> people;
    if (m_signIn) {
        for (const DeviceSession& d : m_signIn->deviceSessions().all())
            people << PinPeopleModel::Person { d.userId, d.name(), datetime::initials(d.name()), d.roleLabel(),
                d.phone(), d.user.value("email").toString(), m_signIn->pins().hasPin(d.userId) };
    }
    // Sorted by display name in the user's locale, so the order does not depend on the session
    // store.
    std::sort(people.begin(), people.end(),
        [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.name, b.name) < 0; });
    m_people.setPeople(people);
    emit changed();
}

QString PinScreenModel::chosenName() const
{
    const auto* p = m_people.find(m_chosen);
    return p ? p->name : QString();
}

QString PinScreenModel::chosenInitials() const
{
    const auto* p = m_people.find(m_chosen);
    return p ? p->initials : QString();
}

QString PinScreenModel::chosenRoleLabel() const
{
    const auto* p = m_people.find(m_chosen);
    return p ? p->roleLabel : QString();
}

void PinScreenModel::load(const QString& preselectUserId)
{
    reload();
    const auto* p = m_people.find(preselectUserId);
    // The preselected person gets the keypad only when they have a PIN here; otherwise the name
    // list stays up instead of handing them to the login screen.
    if (p && p->hasPin)
        choose(preselectUserId);
}

void PinScreenModel::choose(const QString& userId)
{
    const auto* p = m_people.find(userId);
    // Ignored while a check is running, so the chosen person cannot change under a pending answer.
    if (!p || m_busy)
        return;
    if (!p->hasPin) {
        // Someone who signs in with an email and has no phone number gets the email.
        m_signIn->handOver(p->phone.isEmpty() ? p->email : p->phone);
        // Queued: the route change happens after this call has returned.
        if (m_router)
            QMetaObject::invokeMethod(
                m_router, [router = m_router] { router->navigate(QStringLiteral("/login")); }, Qt::QueuedConnection);
        return;
    }
    // Starts fresh for the new person, with no digits, notice or lock left from the previous one.
    m_chosen = userId;
    m_digits.clear();
    m_notice.clear();
    m_lockedUntil = 0;
    m_countdown.stop();
    // Someone still locked from earlier tries sees the countdown at once.
    if (const auto until = m_signIn->pins().lockedUntil(userId))
        showLock(*until);
    emit changed();
}

PinScreenModel::~PinScreenModel()
{
    // Leaving the screen while the service is asked leaves that sign-in too.
    if (m_waiting && m_signIn)
        m_signIn->cancelSignIn();
}

void PinScreenModel::chooseDifferent()
{
    // A pending service call is abandoned first, which clears m_busy so the switch goes ahead.
    // While only the device check is running, the switch is refused.
    if (m_waiting)
        cancelSignIn();
    if (m_busy)
        return;
    m_chosen.clear();
    m_digits.clear();
    m_notice.clear();
    m_lockedUntil = 0;
    m_countdown.stop();
    emit changed();
}

void PinScreenModel::pressDigit(int digit)
{
    // Nothing is typed before a person is chosen, during a check or a lock, past four digits, or
    // for a value outside 0–9.
    if (m_chosen.isEmpty() || m_busy || locked() || m_digits.size() >= kPinLength || digit < 0 || digit > 9)
        return;
    m_digits += QChar(u'0' + digit);
    emit changed();
    // The fourth digit sends the PIN at once; there is no confirm key.
    if (m_digits.size() == kPinLength)
        verify();
}

void PinScreenModel::deleteDigit()
{
    if (m_busy || m_digits.isEmpty())
        return;
    m_digits.chop(1);
    // A lock notice stays because it is the countdown; any other notice, such as the wrong-PIN
    // message, goes with the first edit.
    if (!locked())
        m_notice.clear();
    emit changed();
}

bool PinScreenModel::handleKey(int key, const QString& text)
{
    // While the service is being asked, Escape or Backspace cancel the call instead of editing.
    if (m_waiting && (key == Qt::Key_Escape || key == Qt::Key_Backspace)) {
        cancelSignIn();
        return true;
    }
    if (key == Qt::Key_Backspace) {
        deleteDigit();
        return true;
    }
    // Qt's key codes for 0 to 9 are consecutive, so key minus Key_0 is the digit; e.g. Key_7 gives
    // 7.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        pressDigit(key - Qt::Key_0);
        return true;
    }
    // Falls back to the typed text when the key code is not one of the digit keys.
    if (text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9') {
        pressDigit(text.at(0).unicode() - u'0');
        return true;
    }
    return false;
}

void PinScreenModel::backToLogin()
{
    if (m_router)
        QMetaObject::invokeMethod(
            m_router, [router = m_router] { router->navigate(QStringLiteral("/login")); }, Qt::QueuedConnection);
}

void PinScreenModel::cancelSignIn()
{
    // Does nothing unless the service call is pending. Cancelling returns to an empty keypad for
    // the same person.
    if (!m_waiting)
        return;
    m_signIn->cancelSignIn();
    stopWaiting();
    m_notice.clear();
    emit changed();
}

void PinScreenModel::signInOffline()
{
    if (!m_waiting)
        return;
    // The service decides whether an offline session can open; if it cannot, the keypad returns
    // with the check-failed notice.
    const bool opened = m_signIn->signInOfflineInstead();
    stopWaiting();
    if (opened) {
        m_notice.clear();
        if (m_router)
            QMetaObject::invokeMethod(m_router, &Router::goHome, Qt::QueuedConnection);
    } else {
        m_notice = kCheckFailed;
    }
    emit changed();
}

void PinScreenModel::stopWaiting()
{
    // Bumping m_attempt makes the pending answer's callback and waiting hook return without
    // effect.
    ++m_attempt;
    m_waiting = false;
    m_busy = false;
    m_digits.clear();
}

void PinScreenModel::verify()
{
    m_busy = true;
    emit changed();
    // userId is copied because m_chosen may be cleared before the answer arrives.
    const QString userId = m_chosen;
    const quint64 attempt = ++m_attempt;
    // The service calls this hook once the device check has passed and it is asking the service;
    // only then does waitingForService turn true.
    auto waiting = [this, attempt] {
        if (attempt != m_attempt)
            return;
        m_waiting = true;
        emit changed();
    };
    m_signIn->signInWithPin(userId, m_digits, this, [this, userId, attempt](const SignInService::PinSignIn& answer) {
        // An answer for an outdated attempt is dropped. The current one clears busy, waiting and
        // the typed digits whatever the outcome.
        if (attempt != m_attempt)
            return;
        m_busy = false;
        m_waiting = false;
        m_digits.clear();
        using O = SignInService::PinSignIn::Outcome;
        switch (answer.outcome) {
        case O::SignedIn:
        case O::SignedInOffline:
            m_notice.clear();
            if (m_router)
                QMetaObject::invokeMethod(m_router, &Router::goHome, Qt::QueuedConnection);
            break;
        case O::Refused:
            m_notice = answer.message;
            reload(); // a refused credential is gone now
            // Someone removed from the team is no longer on this device: back to the names.
            if (!m_signIn->deviceSessions().get(userId))
                m_chosen.clear();
            break;
        case O::Check:
            switch (answer.check.outcome) {
            case PinCheck::Outcome::NoPin:
                m_notice = kNoPinNotice;
                break;
            case PinCheck::Outcome::Wrong:
                // An attemptsLeft of 1 gets the stronger warning; 3 or 2 give the plain wrong-PIN
                // notice.
                m_notice = answer.check.attemptsLeft == 1 ? kLastTryNotice : kWrongNotice;
                break;
            case PinCheck::Outcome::Locked: {
                const auto until = m_signIn->pins().lockedUntil(userId);
                // The PIN store's own lock time wins. Otherwise the wait the check reported is
                // added to the store's clock, e.g. 30 seconds gives now + 30000 ms.
                showLock(until ? *until : m_signIn->pins().now() + qint64(answer.check.secondsToWait) * 1000);
                break;
            }
            case PinCheck::Outcome::Failed:
                m_notice = kCheckFailed;
                break;
            case PinCheck::Outcome::Ok:
                break;
            }
            break;
        }
        emit changed();
    }, waiting);
}

void PinScreenModel::showLock(qint64 until)
{
    m_lockedUntil = until;
    m_countdown.start();
    // Runs tick at once so the notice appears without waiting for the first second.
    tick();
}

void PinScreenModel::tick()
{
    if (!locked()) {
        m_countdown.stop();
        return;
    }
    // Shown seconds round up: 1500 ms left shows 2s and 1 ms shows 1s, so 0s never appears while
    // locked.
    const qint64 left = m_lockedUntil - m_signIn->pins().now();
    if (left <= 0) {
        // Clearing m_lockedUntil re-enables the keypad through locked().
        m_lockedUntil = 0;
        m_countdown.stop();
        m_notice.clear();
    } else {
        m_notice = QStringLiteral("Too many incorrect PINs. Try again in %1s, or log in with email and password.")
                       .arg((left + 999) / 1000);
    }
    emit changed();
}

} // namespace vq

namespace vq {
QUrl PinScreenModel::brandLogoUrl() const
{
    // An empty URL once the sign-in service is gone, e.g. during shutdown.
    return m_signIn ? m_signIn->brandLogo() : QUrl();
}
} // namespace vq
