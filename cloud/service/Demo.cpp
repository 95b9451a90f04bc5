#include "Demo.h"

#include "Access.h"
#include "Accounts.h"
#include "Context.h"
#include "Crypto.h"
#include "storage/Sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vq::cloud::demo {
namespace {

    // Serialises two services seeding one PostgreSQL database at the same time.
    constexpr qint64 kSeedLockKey = 0x5651'4445'4d4f; // "VQDEMO"

    struct Person {
        const char* roleLabel;
        const char* name;
        const char* phone;
        const char* email;
    };

    struct Shop {
        const char* key;
        const char* name;
        const char* mode;
        // A VAT-registered shop has NHIL, GETFund and VAT on and its TIN on receipts;
        // nullptr keeps a new shop's defaults (no tax).
        const char* tin;
        Person people[3];
    };

    // The two shops show both kinds of Ghanaian receipt: with the tax block and without.
    const Shop kShops[] = {
        { "demo.cloudShop", "Adom Provisions", "cloud", "C0012345678",
            { { "Owner", "Akosua Mensah", "0200000101", "akosua.owner@cloud-demo.example" },
                { "Manager", "Kwame Asante", "0200000102", "kwame.manager@cloud-demo.example" },
                { "Cashier", "Efua Boateng", "0200000103", "efua.cashier@cloud-demo.example" } } },
        { "demo.localShop", "Nyame Bekyere Store", "local", nullptr,
            { { "Owner", "Yaw Owusu", "0200000201", "yaw.owner@local-demo.example" },
                { "Manager", "Abena Darko", "0200000202", "abena.manager@local-demo.example" },
                { "Cashier", "Kofi Addo", "0200000203", "kofi.cashier@local-demo.example" } } },
    };

    QJsonObject readKept(const QString& path)
    {
        if (path.isEmpty())
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void writeKept(const QString& path, const QJsonObject& passwords)
    {
        if (path.isEmpty())
            return;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("could not write " + path.toStdString());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(passwords).toJson());
        if (!file.commit())
            throw std::runtime_error("could not write " + path.toStdString());
    }

    // Switches on every default tax (NHIL, GETFund and VAT, on the price before tax) and
    // records the TIN, which is also the VAT registration number of a Ghanaian business.
    void registerForVat(sql::Connection& c, const QString& businessId, const QString& tin)
    {
        QJsonObject profile = accounts::defaultProfile();
        QJsonObject tax = profile.value(QLatin1String("tax")).toObject();
        tax.insert(QStringLiteral("enabled"), true);
        QJsonArray components = tax.value(QLatin1String("components")).toArray();
        for (auto it = components.begin(); it != components.end(); ++it) {
            QJsonObject component = it->toObject();
            component.insert(QStringLiteral("enabled"), true);
            *it = component;
        }
        tax.insert(QStringLiteral("components"), components);
        profile.insert(QStringLiteral("tax"), tax);
        profile.insert(QStringLiteral("taxIdentity"),
            QJsonObject { { QStringLiteral("tin"), tin }, { QStringLiteral("vatRegistrationNumber"), tin } });
        c.exec(QStringLiteral("UPDATE businesses SET profile = ? WHERE id = ?"),
            { QString::fromUtf8(QJsonDocument(profile).toJson(QJsonDocument::Compact)), businessId });
    }

} // namespace

std::vector<Account> seed(Context& ctx, const QString& credentialsFile)
{
    QJsonObject kept = readKept(credentialsFile);
    std::vector<Account> out;

    auto c = ctx.db().acquire();
    sql::Transaction tx(*c);
    if (c->dialect() == sql::Dialect::Postgres)
        c->exec(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), { kSeedLockKey });

    for (const Shop& shop : kShops) {
        const QString key = QString::fromLatin1(shop.key);
        QString businessId;
        const auto meta = c->exec(QStringLiteral("SELECT value FROM service_meta WHERE key = ?"), { key });
        if (!meta.empty() && accounts::businessExists(*c, meta.first().text(u"value"))) {
            businessId = meta.first().text(u"value");
        } else {
            businessId = accounts::createBusiness(
                *c, ctx, { QString::fromUtf8(shop.name), QString::fromLatin1(shop.mode), false });
            // Only a shop made now: an owner's later tax choices are theirs to keep.
            if (shop.tin)
                registerForVat(*c, businessId, QString::fromLatin1(shop.tin));
            c->exec(QStringLiteral("INSERT INTO service_meta (key, value) VALUES (?, ?)"
                                   " ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                { key, businessId });
        }

        for (const Person& person : shop.people) {
            Account account { QString::fromUtf8(shop.name), QString::fromLatin1(shop.mode),
                QString::fromLatin1(person.roleLabel), QString::fromUtf8(person.name),
                QString::fromLatin1(person.phone), QString::fromLatin1(person.email), {} };
            const auto existing = accounts::findUserByIdentifier(*c, account.phone);
            if (existing && existing->businessId != businessId)
                throw std::runtime_error("the demo phone number " + account.phone.toStdString()
                    + " already belongs to someone outside the demo shop");
            const QString keptPassword = kept.value(account.phone).toString();
            if (existing && !keptPassword.isEmpty() && ctx.hasher().verify(existing->passwordHash, keptPassword)) {
                account.password = keptPassword;
            } else {
                account.password = crypto::randomPassword(12);
                if (existing) {
                    accounts::storePasswordHash(*c, existing->id, ctx.hasher().hash(account.password), ctx.now());
                } else {
                    accounts::NewUser user;
                    user.businessId = businessId;
                    user.name = account.name;
                    user.phone = account.phone;
                    user.email = account.email;
                    user.password = account.password;
                    if (account.roleLabel == u"Owner") {
                        user.role = access::kOwnerRole;
                    } else {
                        user.role = access::kCashierRole;
                        user.roleId = accounts::presetRoleId(*c, businessId, account.roleLabel.toLower());
                    }
                    accounts::createUser(*c, ctx, user);
                }
                kept.insert(account.phone, account.password);
            }
            out.push_back(account);
        }
    }
    // The file is written before the commit: a password that is stored but not kept
    // would be lost, while one kept but not stored is simply replaced next time.
    writeKept(credentialsFile, kept);
    tx.commit();
    return out;
}

QString describe(const std::vector<Account>& accounts)
{
    QString text;
    QString shop;
    for (const Account& a : accounts) {
        if (a.shopName != shop) {
            shop = a.shopName;
            text += QStringLiteral("  %1 (%2 shop)\n").arg(a.shopName, a.mode);
        }
        text += QStringLiteral("    %1 %2 %3 %4 password: %5\n")
                    .arg(a.roleLabel, -8)
                    .arg(a.name, -14)
                    .arg(a.phone, -11)
                    .arg(a.email, -34)
                    .arg(a.password);
    }
    return text;
}

} // namespace vq::cloud::demo
