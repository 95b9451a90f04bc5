/*
 * Turns the state of a ShopMove and the signed-in session into the texts and flags that the move
 * dialog and the move settings page read. The dialog side reads the move's direction, state and
 * counts, while the settings side takes its target from whether the session's shop is local.
 * askToMove opens the confirmation, and confirm calls ShopMove::ask, whose callback clears the
 * asking and confirming flags and reports any refusal. The move and auth store are held through
 * QPointer, and each getter returns empty text, false or zero when the move is gone.
 */
#include "MovePage.h"

#include "AuthStore.h"
#include "MoveContext.h"
#include "Session.h"

#include <algorithm>

namespace vq::moving {

// With no MoveContext built yet, both pointers are null, so the page shows nothing and its actions
// do nothing.
MovePage::MovePage(QObject* parent)
    : MovePage(MoveContext::instance() ? MoveContext::instance()->move() : nullptr,
          MoveContext::instance() ? MoveContext::instance()->auth() : nullptr, parent)
{
}

MovePage::MovePage(ShopMove* move, AuthStore* auth, QObject* parent)
    : QObject(parent)
    , m_move(move)
    , m_auth(auth)
{
    // Every property notifies on this one `changed` signal, so forwarding both sources' signals
    // makes the views reread all of them.
    if (m_move)
        connect(m_move, &ShopMove::changed, this, &MovePage::changed);
    if (m_auth)
        connect(m_auth, &AuthStore::changed, this, &MovePage::changed);
}

bool MovePage::showUp() const { return m_move && m_move->direction() == Direction::Up; }
bool MovePage::showDown() const { return m_move && m_move->direction() == Direction::Down; }

QString MovePage::dialogTitle() const
{
    return showUp() ? QStringLiteral("Moving your shop to the cloud") : QStringLiteral("Bringing your shop to this computer");
}

QString MovePage::dialogText() const
{
    if (!m_move)
        return {};
    // Idle gives empty text, and the Waiting sentence is the same in both directions.
    switch (m_move->state()) {
    case ShopMove::State::Running:
        return showUp() ? QStringLiteral("Your products, stock, sales and shifts on this device are going up to your "
                                         "cloud account. Keep Vendorquill open and connected until it is done.")
                        : QStringLiteral("Your products, stock, sales, shifts and customers are coming down from the "
                                         "cloud to keep on this computer. Keep Vendorquill open and connected until it "
                                         "is done.");
    case ShopMove::State::Failed:
        return showUp() ? QStringLiteral("The move stopped before it finished, usually because the connection dropped. "
                                         "Nothing is lost: it starts again from the beginning.")
                        : QStringLiteral("The download stopped before it finished, usually because the connection "
                                         "dropped. Nothing is lost: it starts again from the beginning.");
    case ShopMove::State::Waiting:
        return QStringLiteral("The shop owner's device is moving this shop's records. This device is ready as soon as "
                              "it has finished.");
    case ShopMove::State::Idle:
        break;
    }
    return {};
}

bool MovePage::running() const { return m_move && m_move->state() == ShopMove::State::Running; }
bool MovePage::failed() const { return m_move && m_move->state() == ShopMove::State::Failed; }

double MovePage::progress() const
{
    // A total of zero or less reads as no progress rather than a division by zero; min caps the
    // bar, so 310 done of 300 shows 1.0.
    if (!m_move || m_move->total() <= 0)
        return 0;
    return std::min(1.0, double(m_move->done()) / double(m_move->total()));
}

QString MovePage::progressText() const
{
    if (!m_move)
        return {};
    return QStringLiteral("%1 of %2 records").arg(m_move->done()).arg(m_move->total());
}

Direction MovePage::target() const
{
    // No auth store or no session gives None, and the texts that test only for Up then show their
    // Down wording.
    const auto& session = m_auth ? m_auth->session() : std::nullopt;
    if (!session)
        return Direction::None;
    return session->isLocalShop() ? Direction::Up : Direction::Down;
}

QString MovePage::heading() const
{
    return target() == Direction::Up ? QStringLiteral("Move this shop to the cloud")
                                     : QStringLiteral("Move this shop to this computer");
}

QString MovePage::explanation() const
{
    return target() == Direction::Up
        ? QStringLiteral("Your shop is kept on this computer only. In the cloud your records are kept safe online, and "
                         "your staff can sign in and sell on other computers. Everything on this computer goes up: "
                         "products, stock, sales, customers and what they owe, shifts, activity and photos.")
        : QStringLiteral("Your shop then lives on this computer only and stops syncing. Everything in the cloud comes "
                         "down here first: products, stock, sales, customers and what they owe, shifts, activity and "
                         "photos. Your other devices can no longer sell in this shop once the move is done.");
}

// Asking is allowed only when the move permits it, no request is in flight and no move is already
// under way in either direction.
bool MovePage::canAsk() const { return m_move && m_move->canAsk() && !m_asking && m_move->direction() == Direction::None; }

QString MovePage::cannotAskText() const
{
    // Text appears only when canAsk on the move is false, and connection is the one reason given
    // whatever made it false.
    if (!m_move || m_move->canAsk())
        return {};
    return QStringLiteral("Moving the shop needs an internet connection.");
}

QString MovePage::confirmTitle() const
{
    return target() == Direction::Up ? QStringLiteral("Move this shop to the cloud?")
                                     : QStringLiteral("Move this shop to this computer?");
}

QString MovePage::confirmText() const
{
    return target() == Direction::Up
        ? QStringLiteral("Everything on this computer goes up to your cloud account. Keep Vendorquill open and "
                         "connected until the move is done; if the connection drops, it starts again from the "
                         "beginning and nothing is lost.")
        : QStringLiteral("Everything in the cloud comes down to this computer, and the shop then lives here only. "
                         "Changes still waiting on your other devices are sent first. Keep Vendorquill open and "
                         "connected until the move is done.");
}

QString MovePage::confirmLabel() const
{
    if (m_asking)
        return QStringLiteral("Moving…");
    return target() == Direction::Up ? QStringLiteral("Move to the cloud") : QStringLiteral("Move to this computer");
}

void MovePage::tryAgain()
{
    if (m_move)
        m_move->tryAgain();
}

void MovePage::askToMove()
{
    if (!canAsk())
        return;
    m_confirming = true;
    emit changed();
}

void MovePage::cancel()
{
    // Ignored while a request is in flight, so the confirmation stays open until the service
    // answers.
    if (m_asking)
        return;
    m_confirming = false;
    emit changed();
}

void MovePage::confirm()
{
    // m_asking stops a second request while the first is pending; canAsk is not rechecked here.
    if (!m_move || m_asking)
        return;
    m_asking = true;
    emit changed();
    // The QPointer lets the callback notice that the page was destroyed before the service
    // answered.
    QPointer<MovePage> self(this);
    m_move->ask(target(), [self](const QString& error) {
        if (!self)
            return;
        self->m_asking = false;
        self->m_confirming = false;
        emit self->changed();
        // An empty error means the service accepted; asking and confirming are cleared either way,
        // and only a non-empty error is passed on for the error toast.
        if (!error.isEmpty())
            emit self->refused(error);
    });
}

} // namespace vq::moving
