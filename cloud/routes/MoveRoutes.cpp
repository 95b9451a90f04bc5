// Moving a shop between one computer and the cloud. The owner switches the shop's mode;
// the service raises one of two flags on the business until the owner's device has
// copied the records across:
//
//   POST /businesses/me/mode        { mode: "cloud" | "local" }  (owner) -> the business
//     local -> cloud: mode `cloud`, `cloudUploadPending`; the shop gets its main branch.
//     cloud -> local: mode `local`, `localDownloadPending`. The shop's other devices keep
//     pushing what they hold (push only) until the download is done.
//
//   While `cloudUploadPending` (owner only):
//   POST /cloud-move/{kind}          { rows: [...] }  kind: products, shifts,
//        stock-movements, sales (each with `items`), customers, customer-payments, activity
//   POST /cloud-move/complete        clears the flag
//
//   While `localDownloadPending` (owner only):
//   GET  /local-move                 { products, sales, shifts, stock-movements,
//                                      customers, customer-payments, activity }: counts
//   GET  /local-move/{kind}?after=   { rows, next }: pages in id order; `next` is the
//                                      cursor of the following page, null after the last
//   GET  /local-move/products/{id}/image, GET /local-move/logo: the stored pictures
//   POST /local-move/complete        clears the flag
//
// Every row is stored whole under the id the device made, in the caller's shop: sending a
// batch again (the answer was lost, or "Try again" starts over) replaces the same rows,
// never adds copies. A row whose id belongs to another shop's record refuses the batch and
// changes nothing. Stock and balances come as the device holds them: on one computer the
// device's figures are the shop's truth, so no movement is counted again here.

#include "Routes.h"

#include "BranchStore.h"
#include "Product.h"
#include "ProductRules.h"
#include "service/Accounts.h"
#include "service/Context.h"
#include "storage/Schema.h"
#include "sync/ChangeFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace vq::cloud {

namespace sql {
    std::vector<Migration> moveMigrations()
    {
        return {
            // Activity entries moved up from one computer name their people as the device
            // knew them; the names travel back down with them.
            { QStringLiteral("moving-001-activity-names"),
                [](Connection& c) {
                    // Both columns are nullable, so rows written before this step hold NULL. A
                    // download page then fills in the names from the users table through COALESCE.
                    c.execScript(QStringLiteral("ALTER TABLE activity_log ADD COLUMN actor_name TEXT;"
                                                "ALTER TABLE activity_log ADD COLUMN approved_by_name TEXT;"));
                } },
        };
    }
} // namespace sql

namespace routes {
    namespace {

        // Limits for one move. An upload may carry at most 1000 rows, checked in upload().
        // kMaxBatchBytes is passed to the router on each cloud-move kind route. A download page
        // holds 500 rows, but only 200 for sales, because each sale also carries its items.
        constexpr int kMaxRowsPerBatch = 1000;
        constexpr std::size_t kMaxBatchBytes = 16 * 1024 * 1024;
        constexpr int kPageSize = 500;
        constexpr int kSalesPageSize = 200;

        // Thrown by stored(). Commit comes only after the last row of a batch, so a throw on any
        // row means the batch's commit is never reached.
        const QString kOtherShopsRow = QStringLiteral("Some of these records belong to another shop. Nothing of "
                                                      "this batch was stored.");

        // Compact JSON text is the form kept in every `record` column written during a move.
        QString compact(const QJsonObject& o)
        {
            return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }

        // Bad or non-object text gives an empty object.
        QJsonObject parse(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

        sql::Value textOrNull(const QJsonValue& v)
        {
            // Only a JSON string becomes text. Null, missing, numbers, booleans and objects all go
            // in as SQL NULL, so a numeric branchId of 5 is stored as NULL.
            return v.isString() ? sql::Value(v.toString()) : sql::Value();
        }

        // A snapshot of the business row's mode and its two move flags.
        struct Flags {
            QString mode;
            bool uploadPending = false;
            bool downloadPending = false;
        };

        // A missing business row throws 404, so requireUpload and requireDownload also answer 404
        // in that case, not 409.
        Flags flagsOf(sql::Connection& c, const QString& businessId)
        {
            const auto rows = c.exec(QStringLiteral("SELECT mode, cloud_upload_pending, local_download_pending FROM "
                                                    "businesses WHERE id = ?"),
                { businessId });
            if (rows.empty())
                throw http::notFound(QStringLiteral("Your business could not be found."));
            return { rows.first().text(u"mode"), rows.first().flag(u"cloud_upload_pending"),
                rows.first().flag(u"local_download_pending") };
        }

        // Answers 409 unless an upload is pending. upload() and finish() call it after opening
        // their transaction, so the check and the writes that follow run inside the same
        // transaction.
        void requireUpload(sql::Connection& c, const Caller& caller)
        {
            if (!flagsOf(c, caller.businessId).uploadPending)
                throw http::HttpError(409, QStringLiteral("This shop is not moving to the cloud."));
        }

        // The download counterpart, used by the count, page, picture and complete routes for a
        // download.
        void requireDownload(sql::Connection& c, const Caller& caller)
        {
            if (!flagsOf(c, caller.businessId).downloadPending)
                throw http::HttpError(409, QStringLiteral("This shop is not moving to one computer."));
        }

        // ---- Switching the mode ------------------------------------------------------------

        void switchMode(Context& ctx, const http::Request& request, http::Response& response, sql::Connection& c,
            const Caller& caller)
        {
            http::Body body = http::Body::parse(request);
            const QString wanted = body.requiredText(QStringLiteral("mode"),
                QStringLiteral("Say where the shop should live: mode cloud or local."));
            body.check();
            // Only the two exact constants pass; a value such as "Cloud" gets the same sentence as
            // a missing mode.
            if (wanted != accounts::kModeCloud && wanted != accounts::kModeLocal)
                throw http::badRequest(QStringLiteral("Say where the shop should live: mode cloud or local."));
            // The flags are read and the business row is updated within one transaction.
            sql::Transaction tx(c);
            const Flags now = flagsOf(c, caller.businessId);
            // While a move waits, the same request gets the current business again with nothing
            // changed. The opposite request is refused: a pending upload plus a request for local
            // answers 409 "still moving".
            if (now.uploadPending || now.downloadPending) {
                // Asked again while the same move waits (the answer was lost): nothing changes.
                if ((now.uploadPending && wanted == accounts::kModeCloud)
                    || (now.downloadPending && wanted == accounts::kModeLocal)) {
                    // Ends the transaction with nothing written and answers the business as it
                    // stands.
                    tx.commit();
                    response.json(*accounts::businessJson(c, caller.businessId));
                    return;
                }
                throw http::HttpError(409,
                    QStringLiteral("This shop is still moving. Let the move finish on the owner's computer first."));
            }
            // With no move pending, asking for the mode the shop already has is a 409. For
            // example, mode cloud, no flags raised, and a request for cloud.
            if (now.mode == wanted)
                throw http::HttpError(409,
                    wanted == accounts::kModeCloud ? QStringLiteral("This shop is already in the cloud.")
                                                   : QStringLiteral("This shop already lives on one computer."));
            if (wanted == accounts::kModeCloud) {
                // The main branch exists before any upload batch. A products batch then books all
                // stock onto it; upload() calls ensureMainBranch again for products and receives
                // the same branch.
                branches::ensureMainBranch(c, caller.businessId, ctx.now());
                // Each direction raises its own flag and clears the other, so after a switch only
                // one flag is set.
                c.exec(QStringLiteral("UPDATE businesses SET mode = ?, cloud_upload_pending = 1, "
                                      "local_download_pending = 0, updated_at = ? WHERE id = ?"),
                    { accounts::kModeCloud, ctx.now(), caller.businessId });
            } else {
                c.exec(QStringLiteral("UPDATE businesses SET mode = ?, local_download_pending = 1, "
                                      "cloud_upload_pending = 0, updated_at = ? WHERE id = ?"),
                    { accounts::kModeLocal, ctx.now(), caller.businessId });
            }
            tx.commit();
            // Logged after commit, and only for a real switch; a repeated request returns before
            // this point.
            ctx.log(QStringLiteral("Shop %1 is moving to %2").arg(caller.businessId, wanted));
            response.json(*accounts::businessJson(c, caller.businessId));
        }

        // ---- Moving up ---------------------------------------------------------------------

        struct Upload {
            // Everything a put function needs. The references point at upload()'s locals and the
            // request's caller, so an Upload must not outlive that call. mainBranchId is filled
            // only for a products batch and stays empty for every other kind.
            sql::Connection& c;
            const Context& ctx;
            const QString& businessId;
            sync::Changes& changes;
            QString mainBranchId;
        };

        // Every statement that stores a row answers how many rows it wrote; none means the
        // id is another shop's.
        void stored(const sql::Result& result)
        {
            // Each upsert's DO UPDATE has a WHERE that requires the same business. An id already
            // held by another shop's row is therefore neither inserted nor updated, and zero rows
            // are reported. For example, shop A holds product "p1" and shop B uploads "p1": the
            // count is 0 and the answer is 409.
            if (result.rowsAffected() == 0)
                throw http::HttpError(409, kOtherShopsRow);
        }

        QString requiredId(const QJsonObject& row, const char* field = "id")
        {
            const QJsonValue id = row.value(QLatin1String(field));
            // The id must be a non-empty string of at most 64 characters; numbers are refused. The
            // field's name goes into the sentence, giving "Every record needs its productId." for
            // the product id.
            if (!id.isString() || id.toString().isEmpty() || id.toString().size() > 64)
                throw http::badRequest(QStringLiteral("Every record needs its %1.").arg(QLatin1String(field)));
            return id.toString();
        }

        QString requiredCreatedAt(const QJsonObject& row)
        {
            const QString at = row.value("createdAt").toString();
            // A missing or non-string createdAt becomes the Unix epoch, so the created_at column
            // always gets a value.
            return at.isEmpty() ? QStringLiteral("1970-01-01T00:00:00.000Z") : at;
        }

        void putProduct(Upload& up, QJsonObject row)
        {
            // The row is read as a Product. Its id and business are then overwritten from the
            // checked id and the caller, so a row cannot move itself into another shop.
            const QString id = requiredId(row);
            catalogue::Product p = catalogue::Product::fromJson(row);
            p.id = id;
            p.businessId = up.businessId;
            p.name = p.name.trimmed();
            if (p.name.isEmpty())
                throw http::badRequest(QStringLiteral("Every product needs a name."));
            // A missing sku or barcode is generated here, so every stored product has both.
            if (p.sku.isEmpty())
                p.sku = catalogue::generateSku(p.name);
            if (p.barcode.isEmpty())
                p.barcode = catalogue::generateBarcode();
            // A product with no times gets the service's clock, and updatedAt then takes the same
            // value as createdAt.
            if (p.createdAt.isEmpty())
                p.createdAt = isoTime(up.ctx.now());
            if (p.updatedAt.isEmpty())
                p.updatedAt = p.createdAt;
            // A set holds no stock of its own: its quantity is cleared, and isLowStock below is
            // false for it.
            if (p.isSet())
                p.quantityInStock = Decimal();
            // Low stock is worked out from the quantity and the threshold; the flag the device
            // sent is not used.
            p.isLowStock = !p.isSet() && catalogue::computeIsLowStock(p.quantityInStock, p.lowStockThreshold);
            // The stored record is the product after these changes, not the raw row. created_at
            // and business_id are not in the update list, so a row sent again keeps the first
            // createdAt it was stored with.
            stored(up.c.exec(
                QStringLiteral("INSERT INTO products (id, business_id, name, sku, barcode, category, is_set, record, "
                               "created_at, updated_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                               "ON CONFLICT (id) DO UPDATE SET name = excluded.name, sku = excluded.sku, "
                               "barcode = excluded.barcode, category = excluded.category, is_set = excluded.is_set, "
                               "record = excluded.record, updated_at = excluded.updated_at, "
                               "change_seq = excluded.change_seq WHERE products.business_id = excluded.business_id"),
                { p.id, p.businessId, p.name, p.sku, p.barcode, p.category, p.isSet(), compact(p.toJson()),
                    p.createdAt, p.updatedAt, up.changes.next() }));
            // Sets stop here and get no branch stock row.
            if (p.isSet())
                return;
            // One computer is one place: all of its stock is the main branch's. Set, not
            // added, so a batch sent twice leaves the same figure.
            up.c.exec(QStringLiteral("INSERT INTO branch_stock (business_id, branch_id, product_id, quantity, "
                                     "change_seq) VALUES (?, ?, ?, ?, ?) ON CONFLICT (business_id, branch_id, "
                                     "product_id) DO UPDATE SET quantity = excluded.quantity, "
                                     "change_seq = excluded.change_seq"),
                { up.businessId, up.mainBranchId, p.id, catalogue::quantityText(p.quantityInStock),
                    up.changes.next() });
        }

        void putMovement(Upload& up, QJsonObject row)
        {
            // productId has to be a well-formed id, but it is not looked up among the shop's
            // products.
            const QString id = requiredId(row);
            const QString productId = requiredId(row, "productId");
            // Whatever businessId the device put in the record is replaced by the caller's.
            row.insert("businessId", up.businessId);
            stored(up.c.exec(
                QStringLiteral("INSERT INTO stock_movements (id, business_id, product_id, branch_id, type, reason, "
                               "created_by_id, record, created_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                               "ON CONFLICT (id) DO UPDATE SET product_id = excluded.product_id, "
                               "branch_id = excluded.branch_id, type = excluded.type, reason = excluded.reason, "
                               "created_by_id = excluded.created_by_id, record = excluded.record, "
                               "created_at = excluded.created_at, change_seq = excluded.change_seq "
                               "WHERE stock_movements.business_id = excluded.business_id"),
                { id, up.businessId, productId, textOrNull(row.value("branchId")), row.value("type").toString(),
                    textOrNull(row.value("reason")), textOrNull(row.value("createdById")), compact(row),
                    requiredCreatedAt(row), up.changes.next() }));
        }

        void putSale(Upload& up, QJsonObject row)
        {
            // The items are taken out of the row, so the sale's record holds the sale alone; they
            // go to sale_items below.
            const QString id = requiredId(row);
            const QJsonArray items = row.value("items").toArray();
            row.remove(QStringLiteral("items"));
            row.insert("businessId", up.businessId);
            // A missing or empty status is stored as "completed".
            const QString status = row.value("status").toString().isEmpty() ? QStringLiteral("completed")
                                                                             : row.value("status").toString();
            stored(up.c.exec(
                QStringLiteral("INSERT INTO sales (id, business_id, cashier_id, customer_id, return_of_id, status, "
                               "record, created_at, change_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                               "ON CONFLICT (id) DO UPDATE SET cashier_id = excluded.cashier_id, "
                               "customer_id = excluded.customer_id, return_of_id = excluded.return_of_id, "
                               "status = excluded.status, record = excluded.record, created_at = excluded.created_at, "
                               "change_seq = excluded.change_seq WHERE sales.business_id = excluded.business_id"),
                { id, up.businessId, textOrNull(row.value("cashierId")), textOrNull(row.value("customerId")),
                    textOrNull(row.value("returnOfId")), status, compact(row), requiredCreatedAt(row),
                    up.changes.next() }));
            // The sale's items as the device holds them now: the earlier copy's go first.
            up.c.exec(QStringLiteral("DELETE FROM sale_items WHERE business_id = ? AND sale_id = ?"),
                { up.businessId, id });
            // Positions count from 0 in the order the items were sent. Downloads read items back
            // ordered by this number, so the order survives the round trip.
            qint64 position = 0;
            for (const QJsonValue& value : items) {
                QJsonObject item = value.toObject();
                const QString itemId = requiredId(item);
                item.insert("saleId", id);
                // This sale's earlier items were deleted just before. A conflict on the item id
                // therefore means the id is held by another sale, of this shop or of another. DO
                // NOTHING then reports 0 rows, and stored() refuses the batch.
                const auto inserted = up.c.exec(
                    QStringLiteral("INSERT INTO sale_items (id, business_id, sale_id, product_id, return_of_item_id, "
                                   "position, record) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING"),
                    { itemId, up.businessId, id, item.value("productId").toString(),
                        textOrNull(item.value("returnOfItemId")), position++, compact(item) });
                stored(inserted);
            }
        }

        void putShift(Upload& up, QJsonObject row)
        {
            const QString id = requiredId(row);
            row.insert("businessId", up.businessId);
            // A missing cashierId is stored as an empty string, not NULL.
            stored(up.c.exec(QStringLiteral("INSERT INTO shifts (id, business_id, cashier_id, record, change_seq) "
                                            "VALUES (?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
                                            "cashier_id = excluded.cashier_id, record = excluded.record, "
                                            "change_seq = excluded.change_seq "
                                            "WHERE shifts.business_id = excluded.business_id"),
                { id, up.businessId, row.value("cashierId").toString(), compact(row), up.changes.next() }));
        }

        void putCustomer(Upload& up, QJsonObject row)
        {
            const QString id = requiredId(row);
            row.insert("businessId", up.businessId);
            // Only the record is kept, under the caller's business; the customer's fields are not
            // checked.
            stored(up.c.exec(QStringLiteral("INSERT INTO customers (id, business_id, record, change_seq) VALUES (?, ?, "
                                            "?, ?) ON CONFLICT (id) DO UPDATE SET record = excluded.record, "
                                            "change_seq = excluded.change_seq "
                                            "WHERE customers.business_id = excluded.business_id"),
                { id, up.businessId, compact(row), up.changes.next() }));
        }

        void putPayment(Upload& up, QJsonObject row)
        {
            const QString id = requiredId(row);
            // partyId must be a well-formed id. It is not checked against the shop's customers.
            const QString partyId = requiredId(row, "partyId");
            row.insert("businessId", up.businessId);
            stored(up.c.exec(QStringLiteral("INSERT INTO customer_payments (id, business_id, party_id, record, "
                                            "change_seq) VALUES (?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
                                            "party_id = excluded.party_id, record = excluded.record, "
                                            "change_seq = excluded.change_seq "
                                            "WHERE customer_payments.business_id = excluded.business_id"),
                { id, up.businessId, partyId, compact(row), up.changes.next() }));
        }

        void putActivity(Upload& up, QJsonObject row)
        {
            const QString id = requiredId(row);
            // A boolean flagged is taken as sent; anything else counts as true only when it reads
            // as a non-zero number. For example 1 gives true, while a missing value or the string
            // "yes" gives false.
            const QJsonValue flagged = row.value("flagged");
            // approved_by_id is always NULL for uploaded entries, so the approver is known only by
            // approvedByName. Unlike the other kinds, no change stamp is taken here.
            stored(up.c.exec(
                QStringLiteral("INSERT INTO activity_log (id, business_id, branch_id, actor_id, approved_by_id, action, "
                               "summary, flagged, created_at, actor_name, approved_by_name) VALUES (?, ?, ?, ?, NULL, ?, "
                               "?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET branch_id = excluded.branch_id, "
                               "actor_id = excluded.actor_id, action = excluded.action, summary = excluded.summary, "
                               "flagged = excluded.flagged, created_at = excluded.created_at, "
                               "actor_name = excluded.actor_name, approved_by_name = excluded.approved_by_name "
                               "WHERE activity_log.business_id = excluded.business_id"),
                { id, up.businessId, textOrNull(row.value("branchId")), textOrNull(row.value("actorId")),
                    row.value("action").toString(), row.value("summary").toString(),
                    flagged.isBool() ? flagged.toBool() : flagged.toInt() != 0, requiredCreatedAt(row),
                    textOrNull(row.value("actorName")), textOrNull(row.value("approvedByName")) }));
        }

        using Put = void (*)(Upload&, QJsonObject);

        // Maps each cloud-move path to the function that stores one row of that kind. The service
        // does not enforce an order between kinds.
        struct UploadKind {
            const char* path;
            Put put;
        };
        const UploadKind kUploadKinds[] = {
            { "products", &putProduct },
            { "shifts", &putShift },
            { "stock-movements", &putMovement },
            { "sales", &putSale },
            { "customers", &putCustomer },
            { "customer-payments", &putPayment },
            { "activity", &putActivity },
        };

        void upload(Context& ctx, const UploadKind& kind, const http::Request& request, http::Response& response,
            sql::Connection& c, const Caller& caller)
        {
            // A body that is not valid JSON gives a null document, which fails the isObject check
            // and answers 400.
            const QJsonDocument doc = QJsonDocument::fromJson(request.body);
            const QJsonValue rows = doc.object().value("rows");
            if (!doc.isObject() || !rows.isArray())
                throw http::badRequest(QStringLiteral("Send the records as a list of rows."));
            // More than 1000 rows gives 413 before any transaction opens. The byte limit is
            // applied separately through the router option.
            if (rows.toArray().size() > kMaxRowsPerBatch)
                throw http::HttpError(413, QStringLiteral("Send at most %1 records at a time.").arg(kMaxRowsPerBatch));
            sql::Transaction tx(c);
            // The pending flag is checked inside the batch's transaction.
            requireUpload(c, caller);
            // Each put takes its stamps from this Changes object. changes.store() runs once after
            // every row has been stored and before commit.
            sync::Changes changes(c, caller.businessId);
            Upload up { c, ctx, caller.businessId, changes, {} };
            // Only product rows book stock, so only a products batch makes sure of the main branch
            // and records its id.
            if (qstrcmp(kind.path, "products") == 0)
                up.mainBranchId = branches::ensureMainBranch(c, caller.businessId, ctx.now()).id;
            for (const QJsonValue& row : rows.toArray()) {
                // A non-object row stops the batch with 400; commit is not reached for the rows
                // before it either.
                if (!row.isObject())
                    throw http::badRequest(QStringLiteral("Every row must be a record."));
                kind.put(up, row.toObject());
            }
            changes.store();
            tx.commit();
            // Answers the count of rows sent, since reaching this point means every one was
            // stored.
            response.json(QJsonObject { { "stored", rows.toArray().size() } });
        }

        // ---- Moving down -------------------------------------------------------------------

        struct DownloadKind {
            // Maps a download path to its table. The table name is spliced into SQL with arg(),
            // and it comes only from this fixed list, never from the request.
            const char* path;
            const char* table;
        };
        const DownloadKind kDownloadKinds[] = {
            { "products", "products" },
            { "sales", "sales" },
            { "shifts", "shifts" },
            { "stock-movements", "stock_movements" },
            { "customers", "customers" },
            { "customer-payments", "customer_payments" },
            { "activity", "activity_log" },
        };

        QJsonObject activityRow(const sql::Row& row)
        {
            // Both names were already resolved by the query. When neither a stored name nor a user
            // of the shop is found, the actor shows as "Someone in your shop" and the approver as
            // null.
            const auto approver = row.optText(u"approver_name");
            return QJsonObject {
                { "id", row.text(u"id") },
                { "businessId", row.text(u"business_id") },
                { "branchId", row.isNull(u"branch_id") ? QJsonValue() : QJsonValue(row.text(u"branch_id")) },
                { "actorId", row.text(u"actor_id") },
                { "actorName", row.optText(u"actor_name").value_or(QStringLiteral("Someone in your shop")) },
                { "approvedByName", approver ? QJsonValue(*approver) : QJsonValue(QJsonValue::Null) },
                { "action", row.text(u"action") },
                { "summary", row.text(u"summary") },
                { "flagged", row.flag(u"flagged") },
                { "createdAt", row.text(u"created_at") },
            };
        }

        QJsonArray withItems(sql::Connection& c, const QString& businessId, QJsonArray sales)
        {
            // An empty page returns as it is, so an empty IN list is never built.
            if (sales.isEmpty())
                return sales;
            sql::Params params { businessId };
            for (const QJsonValue& s : sales)
                params.push_back(s.toObject().value("id").toString());
            // One placeholder per sale: three sales give "?,?,?", with the trailing comma chopped.
            // The parameters are the business followed by the sale ids in page order.
            const QString marks = QStringLiteral("?,").repeated(sales.size()).chopped(1);
            QHash<QString, QJsonArray> items;
            for (const sql::Row& row : c.exec(QStringLiteral("SELECT sale_id, record FROM sale_items WHERE "
                                                             "business_id = ? AND sale_id IN (%1) "
                                                             "ORDER BY sale_id, position")
                                                  .arg(marks),
                     params))
                items[row.text(u"sale_id")].append(parse(row.text(u"record")));
            // A sale with no stored items gets an empty array, because QHash::value answers a
            // default value for a missing key.
            for (qsizetype i = 0; i < sales.size(); ++i) {
                QJsonObject sale = sales[i].toObject();
                sale.insert("items", items.value(sale.value("id").toString()));
                sales[i] = sale;
            }
            return sales;
        }

        void downloadPage(const DownloadKind& kind, const http::Request& request, http::Response& response,
            sql::Connection& c, const Caller& caller)
        {
            sql::Transaction tx(c, sql::TxMode::Read);
            requireDownload(c, caller);
            const QString table = QLatin1String(kind.table);
            // A missing `after` is an empty string. Ids compare as text, so "id > ''" starts from
            // the first id and each page picks up after the last id of the one before.
            const QString after = request.queryValue(u"after").value_or(QString());
            const int size = table == u"sales" ? kSalesPageSize : kPageSize;
            // Both queries take these parameters in the same order: business, cursor, page size.
            sql::Params params { caller.businessId, after, qint64(size) };
            QJsonArray rows;
            QString last;
            // activity_log has no record column, so its rows are built from the columns by
            // activityRow.
            if (table == u"activity_log") {
                // Names as the entry was written on the computer it came from; entries written
                // here name people of the shop by their accounts.
                for (const sql::Row& row : c.exec(
                         QStringLiteral("SELECT a.id, a.business_id, a.branch_id, a.actor_id, a.action, a.summary, "
                                        "a.flagged, a.created_at, COALESCE(a.actor_name, actor.name) AS actor_name, "
                                        "COALESCE(a.approved_by_name, approver.name) AS approver_name "
                                        "FROM activity_log a "
                                        "LEFT JOIN users actor ON actor.id = a.actor_id AND "
                                        "actor.business_id = a.business_id "
                                        "LEFT JOIN users approver ON approver.id = a.approved_by_id AND "
                                        "approver.business_id = a.business_id "
                                        "WHERE a.business_id = ? AND a.id > ? ORDER BY a.id LIMIT ?"),
                         params)) {
                    rows.append(activityRow(row));
                    last = row.text(u"id");
                }
            } else {
                for (const sql::Row& row : c.exec(QStringLiteral("SELECT id, record FROM %1 WHERE business_id = ? AND "
                                                                 "id > ? ORDER BY id LIMIT ?")
                                                      .arg(table),
                         params)) {
                    QJsonObject record = parse(row.text(u"record"));
                    // The record's businessId is set to the caller's before it is sent.
                    record.insert("businessId", caller.businessId);
                    rows.append(record);
                    last = row.text(u"id");
                }
                // Items are attached after the page is read, with one further query for the whole
                // page.
                if (table == u"sales")
                    rows = withItems(c, caller.businessId, rows);
            }
            tx.commit();
            // `next` is set only when the page is full. A last page of exactly 500 rows still gets
            // a `next`, and that cursor leads to an empty page whose `next` is null.
            response.json(QJsonObject {
                { "rows", rows }, { "next", rows.size() == size ? QJsonValue(last) : QJsonValue(QJsonValue::Null) } });
        }

        // Counts every kind in kDownloadKinds under its path name, all within one read
        // transaction.
        void downloadCounts(http::Response& response, sql::Connection& c, const Caller& caller)
        {
            sql::Transaction tx(c, sql::TxMode::Read);
            requireDownload(c, caller);
            QJsonObject counts;
            for (const DownloadKind& kind : kDownloadKinds)
                counts.insert(QLatin1String(kind.path),
                    c.exec(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE business_id = ?")
                               .arg(QLatin1String(kind.table)),
                         { caller.businessId })
                        .first()
                        .integer(u"n"));
            tx.commit();
            response.json(counts);
        }

        // `up` picks which flag is checked and cleared. The column name comes from two fixed
        // strings, never from the request.
        void finish(Context& ctx, http::Response& response, sql::Connection& c, const Caller& caller, bool up)
        {
            sql::Transaction tx(c);
            up ? requireUpload(c, caller) : requireDownload(c, caller);
            // Only the flag is cleared; the mode was already set by switchMode. A second complete
            // request then answers 409, because the flag is gone.
            c.exec(QStringLiteral("UPDATE businesses SET %1 = 0, updated_at = ? WHERE id = ?")
                       .arg(up ? QStringLiteral("cloud_upload_pending") : QStringLiteral("local_download_pending")),
                { ctx.now(), caller.businessId });
            tx.commit();
            ctx.log(QStringLiteral("Shop %1 finished moving %2").arg(caller.businessId, up ? QStringLiteral("up") : QStringLiteral("down")));
            response.json(*accounts::businessJson(c, caller.businessId));
        }

    } // namespace

    // The lambdas keep references to ctx and to elements of the namespace-scope kind arrays. Those
    // arrays live for the whole program; ctx must outlive the router.
    void registerMoveRoutes(http::Router& router, Context& ctx)
    {
        router.post(QStringLiteral("/businesses/me/mode"),
            forOwner(ctx,
                [&ctx](const http::Request& request, http::Response& response, sql::Connection& c,
                    const Caller& caller) { switchMode(ctx, request, response, c, caller); }));

        // Adds one POST route per upload kind, each with the batch byte limit.
        for (const UploadKind& kind : kUploadKinds)
            router.post(QStringLiteral("/cloud-move/") + QLatin1String(kind.path),
                forOwner(ctx,
                    [&ctx, &kind](const http::Request& request, http::Response& response, sql::Connection& c,
                        const Caller& caller) { upload(ctx, kind, request, response, c, caller); }),
                { kMaxBatchBytes });
        router.post(QStringLiteral("/cloud-move/complete"),
            forOwner(ctx,
                [&ctx](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
                    finish(ctx, response, c, caller, true);
                }));

        router.get(QStringLiteral("/local-move"),
            forOwner(ctx, [](const http::Request&, http::Response& response, sql::Connection& c,
                              const Caller& caller) { downloadCounts(response, c, caller); }));
        // Adds one GET page route per download kind.
        for (const DownloadKind& kind : kDownloadKinds)
            router.get(QStringLiteral("/local-move/") + QLatin1String(kind.path),
                forOwner(ctx,
                    [&kind](const http::Request& request, http::Response& response, sql::Connection& c,
                        const Caller& caller) { downloadPage(kind, request, response, c, caller); }));
        // The product id is lowercased before the lookup, so a request for "ABC" finds the product
        // stored as "abc", and only within the caller's shop.
        router.get(QStringLiteral("/local-move/products/{id}/image"),
            forOwner(ctx,
                [&ctx](const http::Request& request, http::Response& response, sql::Connection& c,
                    const Caller& caller) {
                    requireDownload(c, caller);
                    const auto rows = c.exec(QStringLiteral("SELECT record FROM products WHERE id = ? AND "
                                                            "business_id = ?"),
                        { request.pathParam(QStringLiteral("id")).toLower(), caller.businessId });
                    if (rows.empty())
                        throw http::notFound(QStringLiteral("This product was not found."));
                    serveStoredPicture(
                        ctx, response, caller.businessId, parse(rows.first().text(u"record")).value("imageKey").toString());
                }));
        router.get(QStringLiteral("/local-move/logo"),
            forOwner(ctx,
                [&ctx](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
                    requireDownload(c, caller);
                    // When the business cannot be read, an empty object stands in. Its empty
                    // logoUrl does not match the pattern and so answers 404.
                    const QString logoUrl
                        = accounts::businessJson(c, caller.businessId).value_or(QJsonObject()).value("logoUrl").toString();
                    // The logo's address names its key inside the shop's folder.
                    static const QRegularExpression kLogoInUrl(QStringLiteral("/(logos/[0-9a-f]{32}\\.(webp|jpg|png))"));
                    // The key is the part after the first slash: "logos/", 32 lowercase hex
                    // characters, and a webp, jpg or png ending. captured(1) leaves out the
                    // leading slash.
                    const auto match = kLogoInUrl.match(logoUrl);
                    if (!match.hasMatch())
                        throw http::notFound(QStringLiteral("This shop has no logo on the service."));
                    serveStoredPicture(ctx, response, caller.businessId, match.captured(1));
                }));
        router.post(QStringLiteral("/local-move/complete"),
            forOwner(ctx,
                [&ctx](const http::Request&, http::Response& response, sql::Connection& c, const Caller& caller) {
                    // Ends the download by clearing localDownloadPending.
                    finish(ctx, response, c, caller, false);
                }));
    }

} // namespace routes
} // namespace vq::cloud
