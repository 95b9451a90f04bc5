/*
 * Turns each cart update into the customer's view and publishes it through the link. update
 * records whether the business has the screen and spots a newly completed sale by its id, which
 * starts a single-shot thank-you timer. publishCurrent then picks the thanks or the cart, and
 * posts only when that view differs from the link's latest.
 */
#include "CheckoutPublisher.h"

#include "CartView.h"
#include "CustomerScreenLink.h"

namespace vq::customerscreen {

CheckoutPublisher::CheckoutPublisher(CustomerScreenLink& link, int thanksMs, QObject* parent)
    : QObject(parent)
    , m_link(link)
{
    m_thanksTimer.setSingleShot(true);
    m_thanksTimer.setInterval(thanksMs);
    // When the thank-you time runs out, the cart view goes back on screen.
    connect(&m_thanksTimer, &QTimer::timeout, this, [this] {
        m_thanks.reset();
        publishCurrent();
    });
}

void CheckoutPublisher::update(const till::CartState& state, const till::CartView& derived, const QJsonObject& business)
{
    m_enabled = till::BusinessRules::fromBusiness(business).customerScreen;
    m_shop = business.isEmpty() ? std::nullopt : std::optional<Shop>(Shop::fromBusiness(business));

    const QString saleId = state.lastCompletedSale ? state.lastCompletedSale->sale.value(u"id").toString() : QString();
    // A receipt already on the till when the publisher starts belongs to a sale the
    // customer was never shown, so it is not thanked.
    if (!m_seenFirstState) {
        m_seenFirstState = true;
        m_lastThankedSaleId = saleId;
    } else if (!saleId.isEmpty() && saleId != m_lastThankedSaleId) {
        m_lastThankedSaleId = saleId;
        const QJsonObject& sale = state.lastCompletedSale->sale;
        const auto method = till::paymentMethodFromName(sale.value(u"paymentMethod").toString());
        const std::optional<Decimal> total = Decimal::parse(sale.value(u"total").toString());
        // An unreadable total thanks with a default Decimal, and an unknown payment method shows
        // its raw name.
        m_thanks = Thanks { total.value_or(Decimal()),
            method ? till::paymentMethodLabel(*method) : sale.value(u"paymentMethod").toString() };
        // A second sale before the timer fires restarts it, so each thank-you gets the full time.
        m_thanksTimer.start();
    }
    m_cart = cartView(m_shop, state, derived);
    publishCurrent();
}

void CheckoutPublisher::publishCurrent()
{
    if (!m_enabled)
        return;
    // Thanks shows only while the cart is idle. A cart started during the thank-you shows at once,
    // and the thanks comes back if the cart empties before the timer fires.
    CustomerView view = m_thanks && m_cart.kind == ViewKind::Idle ? thanksView(m_shop, m_thanks->total, m_thanks->paymentMethod)
                                                                : m_cart;
    // The till recomputes on every keystroke; the customer's window redraws only for news.
    if (m_link.latest() && *m_link.latest() == view)
        return;
    m_link.publish(view);
}

} // namespace vq::customerscreen
