// Branches of a cloud shop: the list (every member), creating, editing, closing,
// reopening and removing (the owner), a product's stock and prices at each branch, and
// transfers between branches (`stock.transfer`). Someone held to a branch reads only
// that branch's figures and moves stock only out of it.

#include "Routes.h"

#include "Access.h"
#include "BranchStore.h"
#include "Product.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "sync/ChangeFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace vq::cloud::routes {
namespace {

    using branches::Branch;

    // Every lookup here is scoped to the caller's business, so an id from another shop gets this
    // same not-found answer.
    const QString kBranchNotFound = QStringLiteral("This branch was not found.");
    const QString kProductNotFound = QStringLiteral("This product was not found.");

    // Combines the caller's role with the stored user's access settings; if the user row is gone,
    // effectiveAccess gets nullopt and decides from the role alone.
    access::Access accessOf(sql::Connection& c, const Caller& caller)
    {
        const auto user = accounts::findUser(c, caller.userId);
        return access::effectiveAccess(caller.role, user ? accounts::accessFor(c, *user) : std::nullopt);
    }

    // Checks one permission key, such as u"stock.transfer", against the caller's effective access
    // and answers 403 with the given refusal when it is missing.
    void require(sql::Connection& c, const Caller& caller, QStringView key, const QString& refusal)
    {
        const access::Access a = accessOf(c, caller);
        if (!access::can(&a, key))
            throw http::forbidden(refusal);
    }

    // False both when the business row is missing and when its mode is anything other than the
    // cloud mode, so an unknown business is treated like a local shop.
    bool isCloudShop(sql::Connection& c, const QString& businessId)
    {
        const auto rows = c.exec(QStringLiteral("SELECT mode FROM businesses WHERE id = ?"), { businessId });
        return !rows.empty() && rows.first().text(u"mode") == accounts::kModeCloud;
    }

    // Returns the product's stored JSON record only if it belongs to this business. A record whose
    // text does not parse as a JSON object comes back as an empty object, not nullopt, so callers
    // can still tell the product exists.
    std::optional<QJsonObject> productRecord(sql::Connection& c, const QString& businessId, const QString& id)
    {
        const auto rows = c.exec(
            QStringLiteral("SELECT record FROM products WHERE id = ? AND business_id = ?"), { id, businessId });
        if (rows.empty())
            return std::nullopt;
        return QJsonDocument::fromJson(rows.first().text(u"record").toUtf8()).object();
    }

    // The name, address and phone of a branch as sent; every problem in one answer.
    struct BranchFields {
        QString name;
        std::optional<QString> address;
        std::optional<QString> phone;
    };
    // All three checks call body.fail before body.check, so a body with an 81-character name and a
    // 201-character address gets both complaints in one answer. QString::size counts UTF-16 units,
    // not visible characters.
    BranchFields readFields(const http::Request& request)
    {
        http::Body body = http::Body::parse(request);
        BranchFields f;
        f.name = body.requiredText(QStringLiteral("name"), QStringLiteral("Enter the branch name."));
        if (f.name.size() > 80)
            body.fail(QStringLiteral("A branch name can have at most 80 characters."));
        f.address = body.optionalText(QStringLiteral("address"));
        if (f.address && f.address->size() > 200)
            body.fail(QStringLiteral("An address can have at most 200 characters."));
        f.phone = body.optionalText(QStringLiteral("phone"));
        if (f.phone && f.phone->size() > 40)
            body.fail(QStringLiteral("A phone number can have at most 40 characters."));
        body.check();
        // An empty address or phone is treated as not given, so "" and an omitted field end up the
        // same.
        if (f.address && f.address->isEmpty())
            f.address.reset();
        if (f.phone && f.phone->isEmpty())
            f.phone.reset();
        return f;
    }

    // Reads the {id} path parameter and answers 404 unless that branch exists in the caller's
    // business.
    Branch existingBranch(sql::Connection& c, const Caller& caller, const http::Request& request)
    {
        const auto branch = branches::findBranch(c, caller.businessId, request.pathParam(QStringLiteral("id")));
        if (!branch)
            throw http::notFound(kBranchNotFound);
        return *branch;
    }

} // namespace

void registerBranchRoutes(http::Router& router, Context& ctx)
{
    router.get(QStringLiteral("/branches"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                // Only the exact text "true" includes closed branches; "1" or "TRUE" leave them
                // out.
                const bool includeClosed = request.queryValue(u"includeClosed").value_or(QString()) == u"true";
                // The main-branch step and the listing share one transaction, so the list is read
                // in the same transaction as that step.
                sql::Transaction tx(c);
                // A local shop has no branches; a cloud shop always has its main one.
                QJsonArray out;
                if (isCloudShop(c, caller.businessId)) {
                    branches::ensureMainBranch(c, caller.businessId, ctx.now());
                    for (const Branch& b : branches::listBranches(c, caller.businessId, includeClosed))
                        out.append(b.toJson());
                }
                tx.commit();
                response.json(out);
            }));

    router.post(QStringLiteral("/branches"),
        forOwner(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                // The body is validated before any transaction starts, so a bad body fails without
                // touching the database.
                const BranchFields f = readFields(request);
                sql::Transaction tx(c);
                if (!isCloudShop(c, caller.businessId))
                    throw http::badRequest(QStringLiteral(
                        "Branches need a cloud shop, since nothing is shared between computers otherwise."));
                branches::ensureMainBranch(c, caller.businessId, ctx.now());
                // Aggregate order is id, businessId, name, address, phone, isDefault, isActive.
                // false and true here must match the 0 and 1 in the INSERT, so the JSON answer
                // mirrors the stored row.
                Branch b { QUuid::createUuid().toString(QUuid::WithoutBraces), caller.businessId, f.name, f.address,
                    f.phone, false, true };
                c.exec(QStringLiteral("INSERT INTO branches (id, business_id, name, address, phone, is_default, "
                                      "is_active, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, 1, ?, ?)"),
                    { b.id, b.businessId, b.name, b.address, b.phone, ctx.now(), ctx.now() });
                tx.commit();
                response.json(b.toJson(), 201);
            }));

    router.patch(QStringLiteral("/branches/{id}"),
        forOwner(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                // This PATCH replaces all three fields. A body with only a name clears the stored
                // address and phone, because readFields leaves them empty.
                const BranchFields f = readFields(request);
                sql::Transaction tx(c);
                Branch b = existingBranch(c, caller, request);
                b.name = f.name;
                b.address = f.address;
                b.phone = f.phone;
                c.exec(QStringLiteral("UPDATE branches SET name = ?, address = ?, phone = ?, updated_at = ? "
                                      "WHERE id = ? AND business_id = ?"),
                    { b.name, b.address, b.phone, ctx.now(), b.id, caller.businessId });
                tx.commit();
                response.json(b.toJson());
            }));

    router.patch(QStringLiteral("/branches/{id}/active"),
        forOwner(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                // Read directly rather than through readFields: only a JSON boolean is accepted,
                // so the string "false" or the number 0 gets a 400.
                const http::Body body = http::Body::parse(request);
                const QJsonValue active = body.object().value("isActive");
                if (!active.isBool())
                    throw http::badRequest(QStringLiteral("Say whether the branch is open (isActive true or false)."));
                sql::Transaction tx(c);
                Branch b = existingBranch(c, caller, request);
                // Only closing is refused for the main branch; setting isActive true on it passes
                // and just rewrites the same value.
                if (b.isDefault && !active.toBool())
                    throw http::badRequest(
                        QStringLiteral("The main branch cannot be closed. Make another branch the main one first."));
                b.isActive = active.toBool();
                c.exec(QStringLiteral(
                           "UPDATE branches SET is_active = ?, updated_at = ? WHERE id = ? AND business_id = ?"),
                    { b.isActive, ctx.now(), b.id, caller.businessId });
                tx.commit();
                response.json(b.toJson());
            }));

    router.del(QStringLiteral("/branches/{id}"),
        forOwner(
            ctx, [](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                sql::Transaction tx(c);
                const auto found = branches::findBranch(c, caller.businessId, request.pathParam(QStringLiteral("id")));
                // Removing what is already gone is done: the answer may have been lost.
                if (!found) {
                    response.empty();
                    return;
                }
                const Branch& b = *found;
                if (b.isDefault)
                    throw http::badRequest(QStringLiteral("The main branch cannot be removed."));
                // Quantities are stored as text and parsed as Decimal. Any non-zero row blocks
                // removal, negative ones included, and the 409 names the branch.
                for (const sql::Row& row :
                    c.exec(QStringLiteral("SELECT quantity FROM branch_stock WHERE business_id = ? AND branch_id = ?"),
                        { caller.businessId, b.id }))
                    if (!Decimal::fromString(row.text(u"quantity")).isZero())
                        throw http::HttpError(409,
                            QStringLiteral("%1 still holds stock. Move it to another branch or write it off first.")
                                .arg(b.name));
                // History is either a stock movement row for the branch or a sale whose JSON
                // record text contains "branchId":"<id>". The sale check is a text match on the
                // stored record, so it depends on that exact spelling with no space after the
                // colon.
                const bool hasHistory
                    = !c.exec(QStringLiteral("SELECT 1 AS found FROM stock_movements WHERE business_id = ? AND "
                                             "branch_id = ? LIMIT 1"),
                            { caller.businessId, b.id })
                           .empty()
                    || !c.exec(QStringLiteral(
                                   "SELECT 1 AS found FROM sales WHERE business_id = ? AND record LIKE ? LIMIT 1"),
                             { caller.businessId, QStringLiteral("%\"branchId\":\"") + b.id + u'"' + u'%' })
                            .empty();
                if (hasHistory)
                    throw http::HttpError(409,
                        QStringLiteral(
                            "%1 has sales or stock changes on record. Close it instead, so its history stays.")
                            .arg(b.name));
                // Stock rows (all zero by now), branch prices and then the branch itself go in one
                // transaction, so a failure part-way leaves the branch as it was.
                c.exec(QStringLiteral("DELETE FROM branch_stock WHERE business_id = ? AND branch_id = ?"),
                    { caller.businessId, b.id });
                c.exec(QStringLiteral("DELETE FROM branch_prices WHERE business_id = ? AND branch_id = ?"),
                    { caller.businessId, b.id });
                c.exec(QStringLiteral("DELETE FROM branches WHERE business_id = ? AND id = ?"),
                    { caller.businessId, b.id });
                tx.commit();
                response.empty();
            }));

    router.get(QStringLiteral("/branches/stock/{productId}"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                // Only open branches are listed (includeClosed false). A branch with no
                // branch_stock row for the product shows "0", and quantities stay as their stored
                // text.
                const QString productId = request.pathParam(QStringLiteral("productId"));
                sql::Transaction tx(c);
                if (!productRecord(c, caller.businessId, productId))
                    throw http::notFound(kProductNotFound);
                // When set, this is the single branch the caller is held to. The loop below then
                // emits only that branch, so such a caller never sees other branches' stock.
                const auto held = branches::heldBranchOf(c, caller, ctx.now());
                QHash<QString, QString> quantities;
                for (const sql::Row& row : c.exec(QStringLiteral("SELECT branch_id, quantity FROM branch_stock WHERE "
                                                                 "business_id = ? AND product_id = ?"),
                         { caller.businessId, productId }))
                    quantities.insert(row.text(u"branch_id"), row.text(u"quantity"));
                QJsonArray out;
                for (const Branch& b : branches::listBranches(c, caller.businessId, false))
                    if (!held || *held == b.id)
                        out.append(QJsonObject { { "branchId", b.id }, { "branchName", b.name },
                            { "quantityInStock", quantities.value(b.id, QStringLiteral("0")) } });
                tx.commit();
                response.json(out);
            }));

    // This handler opens no transaction and applies no held-branch filter: every open branch is
    // listed, with price null where no branch_prices row exists.
    router.get(QStringLiteral("/products/{productId}/branch-prices"),
        forMember(
            ctx, [](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                const QString productId = request.pathParam(QStringLiteral("productId"));
                if (!productRecord(c, caller.businessId, productId))
                    throw http::notFound(kProductNotFound);
                QHash<QString, QJsonObject> prices;
                for (const sql::Row& row : c.exec(QStringLiteral("SELECT branch_id, record FROM branch_prices WHERE "
                                                                 "business_id = ? AND product_id = ?"),
                         { caller.businessId, productId }))
                    prices.insert(
                        row.text(u"branch_id"), QJsonDocument::fromJson(row.text(u"record").toUtf8()).object());
                QJsonArray out;
                for (const Branch& b : branches::listBranches(c, caller.businessId, false))
                    out.append(QJsonObject { { "branchId", b.id }, { "branchName", b.name },
                        { "isDefault", b.isDefault },
                        { "price",
                            prices.contains(b.id) ? QJsonValue(prices.value(b.id)) : QJsonValue(QJsonValue::Null) } });
                response.json(out);
            }));

    router.put(QStringLiteral("/products/{productId}/branch-prices/{branchId}"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                // The permission check comes before the body is parsed or anything is read, so a
                // refused caller learns nothing about the product or branch.
                require(c, caller, u"products.branchPrices",
                    QStringLiteral("Setting prices for a branch is not part of your role"));
                const http::Body body = http::Body::parse(request);
                const QString productId = request.pathParam(QStringLiteral("productId"));
                sql::Transaction tx(c);
                // Collects change-feed entries made while storing the price. changes.store() is
                // called before tx.commit(), so the feed entries and the price row are saved
                // together or not at all.
                sync::Changes changes(c, caller.businessId);
                const auto product = productRecord(c, caller.businessId, productId);
                if (!product)
                    throw http::notFound(kProductNotFound);
                const auto branch
                    = branches::findBranch(c, caller.businessId, request.pathParam(QStringLiteral("branchId")));
                if (!branch)
                    throw http::notFound(kBranchNotFound);
                // The submitted prices are checked against the product's own record before
                // anything is written; storeBranchPrice returns the stored form, which is what the
                // caller gets back.
                const QJsonObject prices = branches::checkedBranchPrice(body.object(), *product);
                const QJsonObject stored = branches::storeBranchPrice(
                    c, changes, caller.businessId, branch->id, productId, prices, isoTime(ctx.now()));
                changes.store();
                tx.commit();
                response.json(stored);
            }));

    router.post(QStringLiteral("/stock-movements/transfer"),
        forMember(ctx,
            [&ctx](const http::Request& request, http::Response& response, sql::Connection& c, const Caller& caller) {
                require(c, caller, u"stock.transfer",
                    QStringLiteral("Moving stock between branches is not part of your role"));
                const http::Body body = http::Body::parse(request);
                // The held branch is read in its own short transaction that is committed before
                // recordTransfer runs; the connection is then passed on with no transaction opened
                // here.
                std::optional<QString> held;
                {
                    sql::Transaction tx(c);
                    held = branches::heldBranchOf(c, caller, ctx.now());
                    tx.commit();
                }
                const branches::Transferred done
                    = branches::recordTransfer(c, ctx, caller.businessId, caller.userId, held, body.object());
                // 201 when recordTransfer reports a new transfer and 200 when it reports none was
                // created, for example on a repeated request.
                response.json(done.transfer, done.created ? 201 : 200);
            }));

    router.get(QStringLiteral("/stock-movements/transfers"),
        forMember(
            ctx, [&ctx](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
                require(c, caller, u"stock.transfer",
                    QStringLiteral("Moving stock between branches is not part of your role"));
                sql::Transaction tx(c);
                // Passing held restricts the listed transfers for a caller held to one branch;
                // nullopt lists the business's recent transfers without that restriction.
                const auto held = branches::heldBranchOf(c, caller, ctx.now());
                const QJsonArray out = branches::recentTransfers(c, caller.businessId, held);
                tx.commit();
                response.json(out);
            }));
}

} // namespace vq::cloud::routes
