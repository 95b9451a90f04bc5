/*
 * Builds the signed-in shop's details from the auth store's session, and formats stock and
 * quantities the way the screens show them.
 */
#include "ScreenSupport.h"

#include "AuthStore.h"
#include "ProductRules.h"

namespace vq::catalogue {

bool ShopInfo::can(const AuthStore* auth, QStringView key) const
{
    // Without an auth store, no permission is granted.
    return auth && auth->can(key.toString());
}

ShopInfo shopInfo(const AuthStore* auth)
{
    ShopInfo info;
    // With no auth store or no session, the result stays empty, so signedIn() is false.
    if (!auth || !auth->session())
        return info;
    const Session& s = *auth->session();
    info.businessId = s.businessId();
    info.userId = s.userId();
    info.userName = s.userName();
    info.cloud = s.mode() == QLatin1String("cloud");
    info.offline = s.isOffline();
    info.business = s.business;
    return info;
}

QString quantityForPeople(const Decimal& quantity)
{
    const QString plain = quantity.toShortString();
    const bool negative = plain.startsWith(u'-');
    QString digits = negative ? plain.mid(1) : plain;
    const qsizetype point = digits.indexOf(u'.');
    QString whole = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point);
    // Commas go in from the right of the whole part, after the sign is taken off. For
    // "-1234567.5", whole "1234567" gains a comma at 4 and then at 1, giving "-1,234,567.5".
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, u',');
    return (negative ? QStringLiteral("-") : QString()) + whole + fraction;
}

QString stockText(const Product& product)
{
    if (product.isSet()) {
        const Decimal sets = product.quantityInStock;
        // A set's stock is counted in sets straight from quantityInStock, not converted by units
        // per case; only exactly 1 reads as singular.
        return quantityForPeople(sets) + (sets == Decimal(1) ? QStringLiteral(" set") : QStringLiteral(" sets"));
    }
    const Decimal units = stockInSellingUnits(product);
    return quantityForPeople(units) + u' ' + unitWordFor(product.unit, units == Decimal(1));
}

} // namespace vq::catalogue
