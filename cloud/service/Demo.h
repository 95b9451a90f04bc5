#pragma once

#include <QString>
#include <vector>

namespace vq::cloud {
class Context;

namespace demo {

    struct Account {
        QString shopName;
        QString mode;
        QString roleLabel; // Owner, Manager or Cashier
        QString name;
        QString phone;
        QString email;
        QString password;
    };

    // Makes sure the demo shops exist: a cloud shop and a local shop, each with an owner, a
    // manager and a cashier. Running it again creates nothing new. Passwords are random;
    // they are kept (readable by the owner of the file only) in `credentialsFile` so that
    // later runs can show them again. A demo person whose kept password no longer works (or
    // was never kept) gets a new one. Returns everyone's sign-in details.
    std::vector<Account> seed(Context& ctx, const QString& credentialsFile);

    // The sign-in details as lines for the terminal.
    QString describe(const std::vector<Account>& accounts);

} // namespace demo
} // namespace vq::cloud
