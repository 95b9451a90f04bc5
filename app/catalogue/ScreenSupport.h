#pragma once

// Small pieces the catalogue's screens share: who is signed in to which shop, and how
// a product is shown (thumbnail colour and letters, stock with its unit word).

#include "Product.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq {
class AuthStore;
}

namespace vq::catalogue {

struct CatalogueEnv;

// The signed-in shop as the screens need it.
struct ShopInfo {
    QString businessId;
    QString userId;
    QString userName;
    bool cloud = false; // a cloud shop (reads refresh from the service)
    bool offline = false; // the session was opened without the network
    QJsonObject business;

    bool signedIn() const { return !businessId.isEmpty(); }
    bool can(const AuthStore* auth, QStringView key) const;
    bool allowSets() const { return business.value("allowSets").toBool(false); }
    bool allowBargaining() const { return business.value("allowBargaining").toBool(false); }
    bool taxEnabled() const { return business.value("tax").toObject().value("enabled").toBool(false); }
};
ShopInfo shopInfo(const AuthStore* auth);

// "24 pieces", "2.5 cartons", "3 sets": stock in selling units with the unit's word.
QString stockText(const Product& product);
// A quantity as people read it: "2", "2.5", "1,200".
QString quantityForPeople(const Decimal& quantity);

} // namespace vq::catalogue
