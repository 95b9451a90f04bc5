/*
 * Turns the cloud's maintenance answer into an optional record and decides where it shows.
 * MaintenanceRecord::fromAnswer keeps only an enabled web entry and drops any field of the wrong
 * type. Maintenance polls through the injected fetch at start and on each timer tick, and replaces
 * the record only when it differs. Auth and router changes re-emit changed because the visibility
 * rules read them.
 */
#include "Maintenance.h"

#include "AuthStore.h"
#include "DateTime.h"
#include "Router.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace vq {

namespace {
Maintenance* s_instance = nullptr;
}

std::optional<MaintenanceRecord> MaintenanceRecord::fromAnswer(const QJsonValue& answer)
{
    // Each shape check returns nothing, so an answer of the wrong shape reads the same as
    // maintenance being off.
    if (!answer.isObject())
        return std::nullopt;
    const QJsonValue webValue = answer.toObject().value("web");
    if (!webValue.isObject())
        return std::nullopt;
    const QJsonObject web = webValue.toObject();
    const QJsonValue enabled = web.value("enabled");
    if (!enabled.isBool() || !enabled.toBool())
        return std::nullopt;
    MaintenanceRecord r;
    r.app = QStringLiteral("web");
    const QJsonValue message = web.value("message");
    // Blank or whitespace-only messages stay empty, so displayMessage falls back to its default
    // text.
    if (message.isString() && !message.toString().trimmed().isEmpty())
        r.message = message.toString();
    if (web.value("endsAt").isString())
        r.endsAt = web.value("endsAt").toString();
    if (web.value("updatedAt").isString())
        r.updatedAt = web.value("updatedAt").toString();
    // Only 0 plus nine digits is kept, such as 0244123456. A number with a leading plus, spaces or
    // a different length is dropped.
    static const QRegularExpression localNumber(QStringLiteral("^0\\d{9}$"));
    const QJsonValue whatsapp = web.value("supportWhatsapp");
    if (whatsapp.isString() && localNumber.match(whatsapp.toString()).hasMatch())
        r.supportWhatsapp = whatsapp.toString();
    return r;
}

QString MaintenanceRecord::displayMessage() const
{
    return message.isEmpty() ? QStringLiteral("We are making some improvements. Please check back shortly.") : message;
}

QString MaintenanceRecord::backBy(const QDateTime& now) const
{
    const auto ends = datetime::parseIso(endsAt);
    // Unparseable times and times at or before now both give empty, so a deadline that has passed
    // stops showing.
    if (!ends || *ends <= now)
        return {};
    return datetime::formatDateTime(*ends);
}

QString MaintenanceRecord::whatsappDisplay() const
{
    if (supportWhatsapp.size() != 10)
        return {};
    // Splits the number into 3, 3 and 4 digits: 0244123456 becomes 024 412 3456.
    return supportWhatsapp.left(3) + ' ' + supportWhatsapp.mid(3, 3) + ' ' + supportWhatsapp.mid(6);
}

Maintenance::Maintenance(AuthStore* auth, Router* router, Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_router(router)
    , m_fetch(std::move(fetch))
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &Maintenance::poll);
    // Visibility depends on sign-in state and the current screen, so changes to either re-notify
    // QML.
    connect(m_auth, &AuthStore::changed, this, &Maintenance::changed);
    if (m_router)
        connect(m_router, &Router::navigated, this, &Maintenance::changed);
}

Maintenance* Maintenance::create(QQmlEngine*, QJSEngine*)
{
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void Maintenance::setInstance(Maintenance* m) { s_instance = m; }

void Maintenance::start()
{
    // Asks once right away, then again every kPollMs (120000 ms, two minutes).
    poll();
    m_timer.start();
}

void Maintenance::poll()
{
    if (!m_fetch)
        return;
    m_fetch([this](std::optional<QJsonValue> answer) { apply(answer); });
}

void Maintenance::apply(const std::optional<QJsonValue>& answer)
{
    // A failed fetch keeps the current record, so a network error never switches maintenance on or
    // off.
    if (!answer)
        return;
    const auto record = MaintenanceRecord::fromAnswer(*answer);
    // A successful answer with maintenance off gives nullopt. Equal records, including two
    // nullopts, emit nothing.
    if (record == m_record)
        return;
    m_record = record;
    emit changed();
}

bool Maintenance::showNotice() const
{
    // The banner is only for signed-out users and never appears on a customer screen.
    return m_record && !m_auth->signedIn() && !(m_router && m_router->onCustomerScreen());
}

bool Maintenance::showScreen() const
{
    const auto& session = m_auth->session();
    // The full screen needs a session that is not a local shop, and also never appears on a
    // customer screen.
    return m_record && session && !session->isLocalShop() && !(m_router && m_router->onCustomerScreen());
}

QString Maintenance::message() const { return m_record ? m_record->displayMessage() : QString(); }
QString Maintenance::backBy() const { return m_record ? m_record->backBy(QDateTime::currentDateTimeUtc()) : QString(); }
QString Maintenance::whatsapp() const { return m_record ? m_record->whatsappDisplay() : QString(); }

QString Maintenance::noticeText() const
{
    if (!m_record)
        return {};
    QString text = QStringLiteral("Vendorquill is under maintenance. ") + message();
    // Each optional part is appended only when non-empty, so a full notice ends with "Back by
    // <time>. Help on WhatsApp: 024 412 3456."
    if (!backBy().isEmpty())
        text += QStringLiteral(" Back by ") + backBy() + '.';
    if (!whatsapp().isEmpty())
        text += QStringLiteral(" Help on WhatsApp: ") + whatsapp() + '.';
    return text;
}

} // namespace vq
