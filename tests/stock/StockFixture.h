/*
 * Builds a shop on a device database in the base fixture's temporary folder and wires the services
 * the stock page needs into one StockEnv. SetUp creates storage, auth with a signed-in owner,
 * routing, toasts, activity recording, stock adjustments and the active branch, then hands them
 * all to pages through env. openBranches turns the shop into a cloud shop with branch rows, and
 * sell takes stock off as the till does, each inside one database transaction. Tests change who is
 * signed in with signIn and read shown messages back with toastTexts.
 */
#pragma once

// A shop on a device database in a temporary folder, with the services the stock screens
// use: who is signed in, the active branch, the stock adjustments and the toasts.

#include "ActiveBranch.h"
#include "ActivityRecorder.h"
#include "AuthStore.h"
#include "CatalogueFixture.h"
#include "KeyValueStore.h"
#include "Router.h"
#include "Session.h"
#include "StockAdjustments.h"
#include "StockContext.h"
#include "Toasts.h"

namespace vq::test {

// A session for business b1 in the given mode; the user id is the role prefixed with u-.
inline Session stockSession(const QString& role, const QString& mode, std::optional<QStringList> permissions = {})
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", "u-" + role }, { "businessId", "b1" }, { "name", "Esi Badu" }, { "role", role } };
    s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", mode } };
    // With a permission list, access is built from the role name and a custom role holding just
    // those permissions; without one, access keeps what a default Session has.
    if (permissions) {
        access::Role r;
        r.id = QStringLiteral("r1");
        r.name = QStringLiteral("Custom");
        r.permissions = *permissions;
        s.access = access::buildAccess(role, &r);
    }
    return s;
}

class StockWorld : public CatalogueDb {
protected:
    void SetUp() override
    {
        CatalogueDb::SetUp();
        // Storage is a settings file in the base fixture's temporary folder, so stored counts
        // outlive a page within one test.
        storage = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("settings.ini")));
        // These services are parented to owner, which deletes them when the fixture is destroyed.
        auth = new AuthStore(&owner);
        router = new Router(auth, true, &owner);
        toasts = new Toasts(&owner);
        activity = std::make_unique<activity::ActivityRecorder>(*db);
        adjustments = std::make_unique<catalogue::StockAdjustments>(*db, activity.get());
        // The owner is signed in, in local mode, before ActiveBranch is built from the same auth
        // store.
        signIn(stockSession(QStringLiteral("owner"), QStringLiteral("local")));
        branch = new catalogue::ActiveBranch(auth, db.get(), storage.get(), &owner);
        // Pages reach every service through env, so it is filled only after all of them exist.
        env.database = db.get();
        env.adjustments = adjustments.get();
        env.branch = branch;
        env.auth = auth;
        env.storage = storage.get();
        env.router = router;
        env.toasts = toasts;
    }

    void signIn(const Session& session) { auth->sessionRestored(session); }

    // A cloud shop with these branches (the first is the main one), reading `selected`.
    void openBranches(const QStringList& ids, const QString& selected)
    {
        // All branch rows go in one transaction; the first id becomes the default branch and every
        // branch is active in business b1.
        db->transaction([&](LocalDatabase::Tx& tx) {
            for (const QString& id : ids)
                tx.put(Table::Branches,
                    QJsonObject { { "id", id }, { "businessId", "b1" }, { "name", "Branch " + id },
                        { "isDefault", id == ids.first() }, { "isActive", true } });
        });
        // The cloud session and the reload come after the rows are written, and the requested
        // branch is selected last.
        signIn(stockSession(QStringLiteral("owner"), QStringLiteral("cloud")));
        branch->reload();
        branch->select(selected);
    }

    // Takes pieces off a product the way a sale at the till does.
    void sell(const QString& productId, const char* pieces, std::optional<QString> at = std::nullopt)
    {
        // A decrease in pieces written as a sale movement by the owner user; with no branch given,
        // stockBranchId stays empty.
        db->transaction([&](LocalDatabase::Tx& tx) {
            catalogue::StockChange change;
            change.businessId = QStringLiteral("b1");
            change.productId = productId;
            change.quantity = dec(pieces);
            change.unit = catalogue::QuantityUnit::Pieces;
            change.direction = catalogue::StockDirection::Decrease;
            change.stockBranchId = at;
            change.movement.type = QStringLiteral("sale");
            change.movement.createdById = QStringLiteral("u-owner");
            change.messages = catalogue::StockMessages::forSale();
            change.lowStock = catalogue::LowStockFlag::Keep;
            catalogue::applyStockChange(tx, change);
        });
    }

    QStringList toastTexts() const
    {
        // Texts in the order Toasts holds them; the tests check the last one.
        QStringList texts;
        for (const auto& t : toasts->toasts())
            texts << t.text;
        return texts;
    }

    QObject owner;
    std::unique_ptr<KeyValueStore> storage;
    AuthStore* auth = nullptr;
    Router* router = nullptr;
    Toasts* toasts = nullptr;
    std::unique_ptr<activity::ActivityRecorder> activity;
    std::unique_ptr<catalogue::StockAdjustments> adjustments;
    catalogue::ActiveBranch* branch = nullptr;
    stock::StockEnv env;
};

} // namespace vq::test
