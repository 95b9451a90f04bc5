#pragma once

// The `checkout` slice: the cart state of the running application. Each named event is
// one method and every change emits changed(); effects (completing the sale, reloading
// products) live in the services that listen.

#include "Cart.h"

#include <QObject>

namespace vq::till {

class CheckoutStore : public QObject {
    Q_OBJECT
public:
    explicit CheckoutStore(QObject* parent = nullptr);

    const CartState& state() const { return m_state; }

    void lineAdded(const TillProduct& product);
    void lineQuantityChanged(const QString& productId, const Decimal& quantity);
    void lineRemoved(const QString& productId);
    void lineDiscountPercentChanged(const QString& productId, const QString& percent);
    void lineAgreedPriceChanged(const QString& productId, const std::optional<QString>& agreed);
    void agreedPricesCleared();
    void discountModeChanged(DiscountMode mode);
    void wholeSaleDiscountPercentChanged(const QString& percent);
    void discountsCleared();
    void discountApproved(const Approver& approver, const QString& askedById);
    void signedInUserChanged(const QString& userId);
    void paymentMethodChanged(PaymentMethod method);
    void customerNameChanged(const QString& name);
    void creditCustomerChanged(const std::optional<QString>& customerId);
    void saleSubmitted();
    void saleCompleted(const CompletedSale& sale, const QList<CartLine>& lines, DiscountMode mode);
    void saleFailed(const QString& error);
    void receiptDismissed();

signals:
    void changed();
    // Sale Failed: the text is shown as an error notice.
    void failed(const QString& error);

private:
    CartState m_state;
};

} // namespace vq::till
