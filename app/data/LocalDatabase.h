#pragma once

// The device database `tillharbour`: every shop record this device holds.
//
// Model: a document store on SQLite. Each table has a primary key (one field, or a
// compound of two) and secondary indexes; a record is kept whole as JSON so that every
// field it carries comes back exactly as written, and its key and index fields are
// copied into real columns for look-ups. A field missing from a record reads as absent
// and the record simply does not appear in look-ups on that field's index.
//
// Typical use:
//
//   auto opened = vq::LocalDatabase::open();           // the per-user file
//   if (!opened) { show(opened.error().message); return; }
//   std::unique_ptr<vq::LocalDatabase> db = opened.take();
//
//   // Writes: all or nothing. Any exception thrown inside rolls every write back and
//   // leaves the transaction; the exception then reaches the caller unchanged.
//   db->transaction([&](vq::LocalDatabase::Tx& tx) {
//       tx.put(vq::Table::Products, product);
//       tx.put(vq::Table::StockMovements, movement);
//       tx.put(vq::Table::Outbox, entry);
//   });
//
//   // Reads: always through a business scope, except for the device-wide tables.
//   auto shop = db->forBusiness(businessId);
//   QList<QJsonObject> products = shop.all(vq::Table::Products);
//   QList<QJsonObject> today = shop.range(vq::Table::Sales, u"createdAt",
//                                         vq::KeyRange::atLeast(startOfDay));
//
// Index names are the field names ("businessId", "createdAt") or, for a compound
// index, "[first+second]" with the value given as a two-element QJsonArray. The primary
// key can be used as an index too ("id", "[branchId+productId]"). Asking for an index
// a table does not have is a programming error and throws DatabaseError.
//
// Index values are compared as SQLite compares them: numbers before texts, texts by
// their UTF-8 bytes (ISO times therefore sort by time). Booleans are indexed as 0 and 1;
// null, lists and objects are not indexed.
//
// The database is not thread-safe: use it from the thread that opened it.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vq {

// The tables of the current schema version.
enum class Table {
    Businesses, // id; exists and holds nothing
    Users, // id; businessId
    Products, // id; businessId, barcode, sku, createdAt
    StockMovements, // id; businessId, productId, createdAt
    Outbox, // id; synced, businessId, entity, createdAt
    DevicePins, // userId; businessId
    DeviceSessions, // userId
    SyncState, // businessId
    Sales, // id; businessId, cashierId, createdAt, returnOfId, voidedAt, customerId, customerName
    SaleItems, // id; saleId, productId, productName
    Shifts, // id; businessId, cashierId
    LocalImages, // key; businessId (records carry a blob: use putImage/getImage)
    Branches, // id; businessId
    PendingSettings, // businessId
    OwnerReferrals, // businessId
    Customers, // id; businessId
    CustomerPayments, // id; businessId, partyId
    ActivityLog, // id; businessId, [businessId+createdAt]
    BranchStock, // [branchId+productId]; businessId, productId
    BranchPrices, // [branchId+productId]; businessId, productId
};

inline constexpr int kSchemaVersion = 25;

// The table's stored name ("stockMovements").
QString tableName(Table table);
// The table of a stored name, or nothing for a name the schema does not have.
std::optional<Table> tableFromName(QStringView name);
// Every table, in declaration order.
QList<Table> allTables();

// An internal failure of the database (SQLite error, a record without its key, an
// unknown index). Thrown inside transactions; the message is for the log, not for people.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message, int sqliteCode = 0);
    int sqliteCode() const { return m_sqliteCode; }

private:
    int m_sqliteCode;
};

// Why a database file could not be opened. `message` is the sentence shown to the
// person; `detail` says what went wrong for the log. The file is left as it was.
struct OpenError {
    enum class Kind {
        CannotOpen, // no access to the file or its folder, or it is in use
        NotADatabase, // the file is something else
        Corrupt, // the file is damaged
        TooNew, // written by a newer version of the program
        UpgradeFailed, // an upgrade step failed and was rolled back
    };
    Kind kind;
    QString message;
    QString detail;
};

// One end of a range look-up.
struct Bound {
    QJsonValue value;
    bool inclusive = true;
};

// A range of index values; a missing end is open.
struct KeyRange {
    std::optional<Bound> lower;
    std::optional<Bound> upper;

    static KeyRange between(
        const QJsonValue& lower, const QJsonValue& upper, bool includeLower = true, bool includeUpper = true);
    static KeyRange atLeast(const QJsonValue& lower) { return { Bound { lower, true }, std::nullopt }; }
    static KeyRange above(const QJsonValue& lower) { return { Bound { lower, false }, std::nullopt }; }
    static KeyRange atMost(const QJsonValue& upper) { return { std::nullopt, Bound { upper, true } }; }
    static KeyRange below(const QJsonValue& upper) { return { std::nullopt, Bound { upper, false } }; }
};

enum class Order { Ascending, Descending };

// Order and size of a list look-up. Results are sorted by the index used, then by the
// primary key (both reversed for Descending). A negative limit means no limit; `offset`
// records are skipped first, so that a page is read without the ones before it.
struct Query {
    Order order = Order::Ascending;
    int limit = -1;
    qint64 offset = 0;
};

// Which texts of a product a text search looks in.
enum class ProductText { NameSkuOrBarcode, Barcode, Sku };

// One slice of the products a text search found, newest `createdAt` first (the larger id
// first on equal times), and how many it found in all.
struct ProductMatches {
    QStringList ids;
    qint64 total = 0;
};

// Which of a business's sales a sales list keeps. Every given condition must hold.
struct SalesFilter {
    std::optional<QString> cashierId;
    std::optional<QString> shiftId;
    // `createdAt` bounds, both inclusive (ISO texts).
    std::optional<QString> from;
    std::optional<QString> to;
    // Lower-case, trimmed text: a sale is kept when one of its items' product names (the
    // product's current name, else the item's own), its seller's name or its customer
    // name contains it, or when `numberPart` is given and the sale's number is found by it
    // (up to six digits: its invoice number starts with them; more: its id without
    // hyphens ends with them, as a pasted id does). Empty: no search.
    QString text;
    QString numberPart;
};

// One slice of a sales list, newest `createdAt` first (the larger id first on equal
// times), and how many sales the filter kept. A list without a search is counted only
// up to `kSalesCountedAhead` sales past the slice's start, so that a shop with years of
// sales never walks them all to show its first page: `totalExact` is false then and
// `total` is that many.
inline constexpr qint64 kSalesCountedAhead = 10000;
struct SalesSlice {
    QList<QJsonObject> sales;
    qint64 total = 0;
    bool totalExact = true;
};

// A product's texts as the text index holds them: what lists that sort or compare by
// name or code read instead of whole records.
struct ProductTexts {
    QString id;
    QString name;
    QString sku;
    QString createdAt; // empty when not stored as a text
};

// A `localImages` record with its picture bytes.
struct LocalImage {
    QJsonObject record; // key, businessId, contentType, updatedAt, version, pendingUpload
    QByteArray blob;

    // The media type of the bytes; "image/webp" when the record names none.
    QString contentType() const;
};

// The answer to "keep this shop's data"; see LocalDatabase::requestPersistentStorage.
enum class Persistence { Persisted, BestEffort };
// "persisted" or "best-effort", as the settings page shows it.
QString persistenceName(Persistence persistence);

class LocalDatabase;
class Outbox;
struct SaleFigures;
struct SaleFiguresFilter;

// The result of opening: the database, or why it could not be opened.
class OpenResult {
public:
    OpenResult(std::unique_ptr<LocalDatabase> database);
    OpenResult(OpenError error);
    OpenResult(OpenResult&&) noexcept;
    OpenResult& operator=(OpenResult&&) noexcept;
    ~OpenResult();

    bool ok() const { return m_database != nullptr; }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const OpenError& error() const { return *m_error; }
    // Moves the database out; only when ok().
    std::unique_ptr<LocalDatabase> take();

private:
    std::unique_ptr<LocalDatabase> m_database;
    std::optional<OpenError> m_error;
};

class LocalDatabase {
public:
    struct Impl;
    class BusinessScope;

    // Reads. Usable at any time; inside a transaction they see its uncommitted writes.
    class Reader {
    public:
        // The record with this key, or nothing. A compound key is a QJsonArray of two values.
        std::optional<QJsonObject> get(Table table, const QJsonValue& key) const;
        // One answer per key, in the same order; nothing where no record has that key.
        QList<std::optional<QJsonObject>> getMany(Table table, const QList<QJsonValue>& keys) const;
        // Every record of the table by primary key. Prefer forBusiness(...).all().
        QList<QJsonObject> all(Table table, Query query = {}) const;
        // Records whose index equals the value.
        QList<QJsonObject> where(Table table, QStringView index, const QJsonValue& value, Query query = {}) const;
        // Records whose index lies in the range.
        QList<QJsonObject> range(Table table, QStringView index, const KeyRange& range, Query query = {}) const;
        // Records whose index equals any of the values.
        QList<QJsonObject> anyOf(
            Table table, QStringView index, const QList<QJsonValue>& values, Query query = {}) const;
        qint64 count(Table table) const;
        // The `localImages` record with its bytes.
        std::optional<LocalImage> getImage(const QString& key) const;

        // Reads limited to one business. Every table except `businesses` and
        // `deviceSessions` (which belong to the device, not to a business) can be read
        // this way; `saleItems` are scoped through their sale.
        BusinessScope forBusiness(const QString& businessId) const;

    protected:
        explicit Reader(Impl* impl)
            : m_impl(impl)
        {
        }
        Impl* m_impl;
        friend class LocalDatabase;
        // The outbox asks questions the generic look-ups cannot answer in one statement.
        friend class Outbox;
    };

    // The reads of one business: each look-up also filters on `businessId`, so a record
    // of another business is never returned, not even by its key.
    class BusinessScope {
    public:
        const QString& businessId() const { return m_businessId; }
        std::optional<QJsonObject> get(Table table, const QJsonValue& key) const;
        QList<QJsonObject> all(Table table, Query query = {}) const;
        // Every record of all(), handed over one at a time as it is read: a large table is
        // read without holding all of its records at once.
        void each(Table table, const std::function<void(const QJsonObject&)>& visit) const;
        // Every record of range(), handed over one at a time in the index's order.
        void each(Table table, QStringView index, const KeyRange& range, Order order,
            const std::function<void(const QJsonObject&)>& visit) const;
        QList<QJsonObject> where(Table table, QStringView index, const QJsonValue& value, Query query = {}) const;
        QList<QJsonObject> range(Table table, QStringView index, const KeyRange& range, Query query = {}) const;
        QList<QJsonObject> anyOf(
            Table table, QStringView index, const QList<QJsonValue>& values, Query query = {}) const;
        qint64 count(Table table) const;
        // How many of the business's records range() would answer. The stock log's whole
        // size (`stockMovements` by `createdAt`, no bounds) is kept by triggers
        // (StockLogCount.cpp) and answers at once; any other count reads the index range.
        qint64 count(Table table, QStringView index, const KeyRange& range) const;
        // The business's products whose texts contain `text` (trimmed, ignoring case),
        // through the products' text index (ProductSearch.cpp); `limit` < 0 means all.
        ProductMatches searchProducts(const QString& text, qint64 offset, qint64 limit,
            ProductText where = ProductText::NameSkuOrBarcode) const;
        // The same products as searchProducts, with their texts, in no particular order.
        QList<ProductTexts> productTexts(const QString& text, ProductText where = ProductText::NameSkuOrBarcode) const;
        // What a list of those products in name order needs for its first `enough` entries
        // that `counts` accepts: when few products match, all of them (as productTexts);
        // otherwise every match whose name does not begin with an ASCII letter or digit,
        // and the others by their name's first letter or digit (digits, then letters, either
        // case), up to and including the initial at which `enough` were accepted. Sound for
        // any name order in which those initials, in that order, decide before the rest.
        QList<ProductTexts> productTextsByInitial(
            const QString& text, const std::function<bool(const ProductTexts&)>& counts, qint64 enough) const;
        // The newest of the business's products whose barcode (or SKU) is the trimmed code,
        // ignoring case, other than `exceptId`.
        std::optional<QString> productWithCode(
            const QString& code, ProductText where, const QString& exceptId = {}) const;
        // The distinct non-empty categories of the business's products, unsorted.
        QStringList productCategories() const;
        // The business's products that list set parts.
        QList<QJsonObject> productSets() const;
        // The business's pictures with their bytes, by key.
        QList<LocalImage> images() const;
        // The business's sales the filter keeps, `limit` of them from `offset` on
        // (SalesList.cpp).
        SalesSlice sales(const SalesFilter& filter, qint64 offset, qint64 limit) const;
        // What the reports read of each sale through the filter, with its items, oldest
        // first (then by id; items by id), from the figures kept beside every sale
        // (SaleFigures.h). The record handed over is reused for the next sale.
        void eachSaleFigures(
            const SaleFiguresFilter& filter, const std::function<void(const SaleFigures&)>& visit) const;

    private:
        BusinessScope(Impl* impl, QString businessId)
            : m_impl(impl)
            , m_businessId(std::move(businessId))
        {
        }
        Impl* m_impl;
        QString m_businessId;
        friend class Reader;
    };

    // Reads and writes inside a read-write transaction. Handed out only by transaction()
    // and Transaction; using it after its transaction ended throws DatabaseError.
    class Tx : public Reader {
    public:
        Tx(const Tx&) = delete;
        Tx& operator=(const Tx&) = delete;

        // Stores the record whole, replacing any record with the same key. The record must
        // carry its key field(s) as text or number.
        void put(Table table, const QJsonObject& record);
        void putMany(Table table, const QList<QJsonObject>& records);
        // Stores a `localImages` record with its bytes (the record's `blob` field, if any,
        // is not stored: the bytes travel apart).
        void putImage(const QJsonObject& record, const QByteArray& blob);
        // Removes the record with this key; false when there was none.
        bool remove(Table table, const QJsonValue& key);
        void removeMany(Table table, const QList<QJsonValue>& keys);
        // Removes the records whose index equals the value; answers how many.
        qint64 removeWhere(Table table, QStringView index, const QJsonValue& value);
        void clear(Table table);

    private:
        explicit Tx(Impl* impl)
            : Reader(impl)
        {
        }
        void requireOpen() const;
        friend class LocalDatabase;
        friend class Transaction;
    };

    // RAII guard of a read-write transaction: begins on construction, rolls back in the
    // destructor unless commit() was called. Inside another transaction it becomes a
    // savepoint, so a failed inner step undoes only its own writes (unless the outer
    // one also fails). Prefer transaction() below; use the guard where a lambda is awkward.
    class Transaction {
    public:
        explicit Transaction(LocalDatabase& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        Tx& tx() { return m_tx; }
        // Makes the writes permanent. Throws DatabaseError (after rolling back) when the
        // commit itself fails, for example on a full disk.
        void commit();

    private:
        Impl* m_impl;
        Tx m_tx;
        int m_depth;
        bool m_finished = false;
    };

    // RAII guard of a read snapshot: every read on this connection until it ends sees the
    // file as it was at the first of them, while other connections go on writing. A
    // backup read this way holds each sale with its items even when the till sells
    // meanwhile. Not for use inside a transaction, nor the other way round.
    class ReadSnapshot {
    public:
        explicit ReadSnapshot(LocalDatabase& database);
        ~ReadSnapshot();
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    private:
        Impl* m_impl;
    };

    // When the whole file is read for damage. Reading it takes about a second for a few
    // hundred megabytes, so the program does it beside its start instead of before it.
    enum class CheckIntegrity {
        BeforeOpening, // open() refuses a damaged file itself
        Separately, // the caller runs an IntegrityCheck once the file is open; a file that
                    // needs an upgrade is still checked before it is changed
    };
    // Whether an existing folder holding the file is closed to other users of the computer.
    // A folder that open() creates always is.
    enum class TightenFolder { No, Yes };

    struct Options {
        // How long a write waits for another connection (another program holding the
        // file) before it fails with DatabaseError.
        std::chrono::milliseconds busyLimit { 5000 };
        CheckIntegrity integrity = CheckIntegrity::BeforeOpening;
        TightenFolder tightenFolder = TightenFolder::No;
        // A second connection to a file this program already opened (to read on another
        // thread) skips the integrity check, which reads the whole file.
        bool checkIntegrity = true;
    };

    // <per-user data folder>/com.tillharbour.desktop/tillharbour
    static QString defaultPath();
    // Opens the database at the path, creating it (and its folder) when missing and
    // upgrading it when it was written by an older version. Never overwrites or deletes
    // a file it cannot use. On Unix the file and its journal files are made readable by
    // their owner alone (they hold customers, sales and PIN hashes), existing ones too.
    static OpenResult open(const QString& path, Options options);
    static OpenResult open(const QString& path) { return open(path, Options {}); }
    // The program's own file; its folder is tightened as well.
    static OpenResult open(CheckIntegrity integrity = CheckIntegrity::BeforeOpening)
    {
        return open(defaultPath(), Options { .integrity = integrity, .tightenFolder = TightenFolder::Yes });
    }

    // Asks the platform to keep the shop's data. A native program keeps its data folder
    // as long as the person does, so the answer is Persisted once the folder exists.
    // When the folder cannot be made the failure is logged and the answer is nothing.
    static std::optional<Persistence> requestPersistentStorage(const QString& dataFolder);
    static std::optional<Persistence> requestPersistentStorage();

    ~LocalDatabase();
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    const QString& path() const;
    // The version the file had when opened: 0 when it was created now, kSchemaVersion
    // when it needed no upgrade.
    int openedAtVersion() const;
    // False when the file was opened with CheckIntegrity::Separately and has not been
    // read for damage yet: the caller's IntegrityCheck still has to run.
    bool checkedAtOpen() const;

    // Reads outside any transaction; see Reader.
    const Reader& reader() const { return m_reader; }
    BusinessScope forBusiness(const QString& businessId) const { return m_reader.forBusiness(businessId); }

    // Runs fn(Tx&) in one read-write transaction and commits when it returns. If fn
    // throws, every write it made is rolled back and the exception propagates; fn's
    // result is returned after the commit.
    template <class Fn> decltype(auto) transaction(Fn&& fn)
    {
        Transaction transaction(*this);
        if constexpr (std::is_void_v<std::invoke_result_t<Fn, Tx&>>) {
            std::forward<Fn>(fn)(transaction.tx());
            transaction.commit();
        } else {
            auto result = std::forward<Fn>(fn)(transaction.tx());
            transaction.commit();
            return result;
        }
    }

private:
    explicit LocalDatabase(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    Reader m_reader;
};

// Reads the whole database file for damage on a connection of its own, read-only, so
// that it can run on another thread while the program works on the file (the journal
// lets readers and the writer go on side by side). Detects what opening with
// CheckIntegrity::BeforeOpening detects, only later.
class IntegrityCheck {
public:
    explicit IntegrityCheck(QString path);
    ~IntegrityCheck();
    IntegrityCheck(const IntegrityCheck&) = delete;
    IntegrityCheck& operator=(const IntegrityCheck&) = delete;

    // Blocks while the file is read. Nothing when the file is sound or the check was
    // cancelled; otherwise why the file cannot be used, as open() would have said it.
    std::optional<OpenError> run();
    // Stops a running check soon, and any later run() at once. Callable from any thread.
    void cancel();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vq
