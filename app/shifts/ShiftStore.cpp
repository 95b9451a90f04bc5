/*
 * Holds the signed-in user's open shift for QML and runs start and end through ShiftService. The
 * open shift is read at construction and again whenever the auth store reports a different
 * business/user pair than m_loadedFor. Start and end mark the store busy, do the database work on
 * a zero-delay timer, and then either publish the result and emit shiftChanged or report through
 * failed, which also raises a toast. While a shift is active, a one-second timer emits tick so
 * barText refreshes.
 */
#include "ShiftStore.h"

#include "AuthStore.h"
#include "Session.h"
#include "Toasts.h"
#include "UserError.h"

#include <QLoggingCategory>

namespace vq::shifts {

Q_LOGGING_CATEGORY(lcShift, "vq.shift")

namespace {

    // The store QML receives from create; cleared by the destructor when that same store goes
    // away.
    ShiftStore* s_instance = nullptr;
    const QString kNotSignedIn = QStringLiteral("Not signed in to a business");

} // namespace

ShiftStore::ShiftStore(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Without a given clock, the current UTC time is used.
    if (!m_services.clock)
        m_services.clock = [] { return QDateTime::currentDateTimeUtc(); };
    // Without a database there is no service: no shift is ever loaded, and start and end fail with
    // kNotSignedIn.
    if (m_services.database)
        m_service = std::make_unique<ShiftService>(*m_services.database, m_services.clock);
    // The shift clock: the bar's elapsed time moves on every second while a shift is open.
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &ShiftStore::tick);
    if (m_services.auth)
        connect(m_services.auth, &AuthStore::changed, this, [this] {
            const auto who = signedIn();
            // The key looks like "b1/u7", and is empty when nobody is signed in. An auth change
            // for the same user only re-emits changed.
            if ((who ? who->businessId + u'/' + who->userId : QString()) != m_loadedFor)
                activeShiftRequested();
            else
                emit changed(); // the access record may allow the bar now
        });
    activeShiftRequested();
}

ShiftStore::~ShiftStore()
{
    // Clears the pointer only when this store is the registered one.
    if (s_instance == this)
        s_instance = nullptr;
}

ShiftStore* ShiftStore::create(QQmlEngine*, QJSEngine*)
{
    if (!s_instance) {
        // A screen loaded without the program's services (a screen test): an idle store
        // with nobody signed in, so the shift controls show and do nothing.
        auto* idle = new ShiftStore(Services {});
        // JavaScript ownership lets the engine delete this idle store when it is done with it.
        QJSEngine::setObjectOwnership(idle, QJSEngine::JavaScriptOwnership);
        return idle;
    }
    // C++ ownership stops the engine from ever deleting the program's store.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void ShiftStore::setInstance(ShiftStore* store)
{
    s_instance = store;
}

std::optional<ShiftStore::Who> ShiftStore::signedIn() const
{
    // Returns nothing when there is no auth store, no session, or either id is empty.
    if (!m_services.auth || !m_services.auth->session())
        return std::nullopt;
    const Session& session = *m_services.auth->session();
    if (session.businessId().isEmpty() || session.userId().isEmpty())
        return std::nullopt;
    return Who { session.businessId(), session.userId() };
}

bool ShiftStore::barVisible() const
{
    // An open shift keeps the bar visible even when the access record lacks shifts.use.
    if (m_active)
        return true;
    if (!m_services.auth || !m_services.auth->session())
        return false;
    const access::Access access = m_services.auth->session()->effectiveAccess();
    return access::can(&access, u"shifts.use");
}

QString ShiftStore::barText() const
{
    if (!m_active)
        return QStringLiteral("No active shift");
    // loginAt is parsed as ISO text with milliseconds and measured against the store's clock.
    const QDateTime since = QDateTime::fromString(m_active->loginAt, Qt::ISODateWithMs);
    return QStringLiteral("Shift \u00B7 ") + elapsedText(since, m_services.clock());
}

void ShiftStore::setActive(std::optional<Shift> shift)
{
    m_active = std::move(shift);
    // The clock ticks only while a shift is active.
    if (m_active)
        m_clock.start();
    else
        m_clock.stop();
    emit changed();
    // tick fires at once, so barText updates without waiting a full second.
    emit tick();
}

void ShiftStore::activeShiftRequested()
{
    const auto who = signedIn();
    // Set before reading, so even a failed load records whose shift is being shown.
    m_loadedFor = who ? who->businessId + u'/' + who->userId : QString();
    std::optional<Shift> loaded;
    if (who && m_service) {
        try {
            loaded = m_service->openShift(who->businessId, who->userId);
        } catch (const std::exception& e) {
            qCWarning(lcShift) << "could not read the open shift:" << e.what();
        }
    }
    setActive(std::move(loaded)); // Active Shift Loaded
}

void ShiftStore::dialogOpened()
{
    if (m_dialogError.isEmpty())
        return;
    m_dialogError.clear();
    emit changed();
}

bool ShiftStore::startSubmitted(const QString& typedFloat)
{
    const OpeningFloat cleaned = cleanOpeningFloat(typedFloat);
    // An invalid float sets dialogError and returns false, so the dialog stays open.
    if (!cleaned.valid) {
        m_dialogError = kFloatRefusal;
        emit changed();
        return false;
    }
    m_dialogError.clear();
    startRequested(cleaned.amount);
    return true;
}

void ShiftStore::failed(const QString& message)
{
    // Clears busy, so the controls can be pressed again after a failure.
    m_busy = false;
    m_error = message;
    emit changed();
    if (m_services.toasts)
        m_services.toasts->error(message);
}

void ShiftStore::startRequested(const std::optional<QString>& openingFloat)
{
    // A second press while busy is ignored.
    if (m_busy)
        return;
    const auto who = signedIn();
    if (!who || !m_service) {
        failed(kNotSignedIn);
        return;
    }
    m_busy = true;
    m_error.clear();
    emit changed();
    // The branch is read at the moment of the press, not when the timer fires.
    const std::optional<QString> branch = m_services.activeBranch ? m_services.activeBranch() : std::nullopt;
    // After the press has been drawn as busy, so a second press finds the control disabled.
    QTimer::singleShot(0, this, [this, who = *who, branch, openingFloat] {
        try {
            Shift shift = m_service->start(who.businessId, who.userId, branch, openingFloat);
            // busy is cleared before setActive, so its single changed reports both states.
            m_busy = false;
            setActive(std::move(shift)); // Started
            emit shiftChanged();
        } catch (const UserError& e) {
            // A UserError's own sentence is shown; any other exception is logged and replaced by a
            // generic sentence.
            failed(e.sentence());
        } catch (const std::exception& e) {
            qCWarning(lcShift) << "could not start a shift:" << e.what();
            failed(QStringLiteral("Could not start shift"));
        }
    });
}

void ShiftStore::endRequested()
{
    if (m_busy)
        return;
    const auto who = signedIn();
    if (!who || !m_service) {
        failed(kNotSignedIn);
        return;
    }
    m_busy = true;
    m_error.clear();
    emit changed();
    QTimer::singleShot(0, this, [this, who = *who] {
        try {
            // The returned shift, which is empty when none was open, is not used; the store shows
            // no shift either way.
            m_service->end(who.businessId, who.userId);
            m_busy = false;
            setActive(std::nullopt); // Ended
            emit shiftChanged();
        } catch (const UserError& e) {
            failed(e.sentence());
        } catch (const std::exception& e) {
            qCWarning(lcShift) << "could not end a shift:" << e.what();
            failed(QStringLiteral("Could not end shift"));
        }
    });
}

} // namespace vq::shifts
