/*
 * Wraps the cart's pure event functions in a QObject that holds the one live CartState. Each
 * method passes m_state to the same-named till:: function and then emits changed(), so listeners
 * read state() only after the change has been applied. The till:: qualifier is required because
 * the member names hide the free functions.
 */
#include "CheckoutStore.h"

#include "TillProducts.h"

namespace vq::till {

CheckoutStore::CheckoutStore(QObject* parent)
    : QObject(parent)
{
}

void CheckoutStore::lineAdded(const TillProduct& product)
{
    till::lineAdded(m_state, product);
    emit changed();
}

void CheckoutStore::lineQuantityChanged(const QString& productId, const Decimal& quantity)
{
    till::lineQuantityChanged(m_state, productId, quantity);
    emit changed();
}

void CheckoutStore::lineRemoved(const QString& productId)
{
    till::lineRemoved(m_state, productId);
    emit changed();
}

void CheckoutStore::lineDiscountPercentChanged(const QString& productId, const QString& percent)
{
    till::lineDiscountPercentChanged(m_state, productId, percent);
    emit changed();
}

void CheckoutStore::lineAgreedPriceChanged(const QString& productId, const std::optional<QString>& agreed)
{
    till::lineAgreedPriceChanged(m_state, productId, agreed);
    emit changed();
}

void CheckoutStore::agreedPricesCleared()
{
    till::agreedPricesCleared(m_state);
    emit changed();
}

void CheckoutStore::discountModeChanged(DiscountMode mode)
{
    till::discountModeChanged(m_state, mode);
    emit changed();
}

void CheckoutStore::wholeSaleDiscountPercentChanged(const QString& percent)
{
    till::wholeSaleDiscountPercentChanged(m_state, percent);
    emit changed();
}

void CheckoutStore::discountsCleared()
{
    till::discountsCleared(m_state);
    emit changed();
}

void CheckoutStore::discountApproved(const Approver& approver, const QString& askedById)
{
    till::discountApproved(m_state, approver, askedById);
    emit changed();
}

// With no approval there is nothing for the event to drop. It returns early, so changed() is not
// emitted each time someone signs in.
void CheckoutStore::signedInUserChanged(const QString& userId)
{
    if (!m_state.discountApproval)
        return;
    till::signedInUserChanged(m_state, userId);
    emit changed();
}

void CheckoutStore::paymentMethodChanged(PaymentMethod method)
{
    till::paymentMethodChanged(m_state, method);
    emit changed();
}

void CheckoutStore::customerNameChanged(const QString& name)
{
    till::customerNameChanged(m_state, name);
    emit changed();
}

void CheckoutStore::creditCustomerChanged(const std::optional<QString>& customerId)
{
    till::creditCustomerChanged(m_state, customerId);
    emit changed();
}

void CheckoutStore::saleSubmitted()
{
    till::saleSubmitted(m_state);
    emit changed();
}

// The completed lines and mode are passed in by the caller rather than read from m_state, so the
// receipt reflects what was actually sent.
void CheckoutStore::saleCompleted(const CompletedSale& sale, const QList<CartLine>& lines, DiscountMode mode)
{
    till::saleCompleted(m_state, sale, lines, mode);
    emit changed();
}

// changed() fires before failed(), so a listener showing the error notice already sees the state
// with its error set and submitting handled.
void CheckoutStore::saleFailed(const QString& error)
{
    till::saleFailed(m_state, error);
    emit changed();
    emit failed(error);
}

void CheckoutStore::receiptDismissed()
{
    till::receiptDismissed(m_state);
    emit changed();
}

} // namespace vq::till
