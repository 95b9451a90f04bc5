#pragma once

// The till's side of the customer screen: turns each change of the cart into the view the
// customer sees, and holds the thank-you for a few seconds after each sale. It reads the
// cart as the till already worked it out, so the customer sees the till's own totals.

#include "CustomerView.h"

#include <QObject>
#include <QTimer>

namespace vq::customerscreen {

class CustomerScreenLink;

class CheckoutPublisher : public QObject {
    Q_OBJECT
public:
    CheckoutPublisher(CustomerScreenLink& link, int thanksMs = kThanksMs, QObject* parent = nullptr);

    // Every change of the cart, its totals, its payment method or the business. A business
    // without the customer screen publishes nothing.
    void update(const till::CartState& state, const till::CartView& derived, const QJsonObject& business);

    bool thanking() const { return m_thanks.has_value(); }

private:
    void publishCurrent();

    CustomerScreenLink& m_link;
    QTimer m_thanksTimer;
    bool m_enabled = false;
    bool m_seenFirstState = false;
    QString m_lastThankedSaleId;
    struct Thanks {
        Decimal total;
        QString paymentMethod;
    };
    std::optional<Thanks> m_thanks;
    std::optional<Shop> m_shop;
    CustomerView m_cart;
};

} // namespace vq::customerscreen
