// The products' text index: an FTS5 table with the trigram tokenizer over each product's
// name, SKU and barcode, kept by triggers on `products`. Any writer of products (the
// repository, a sale, a sync pull, a restore, an older program on the same file) keeps
// it current without knowing of it, and a search reads only the matching rows instead
// of every stored record.
//
// Trigrams answer a text of three characters or more. A shorter text is looked for in
// the index's own copy of the three texts, which is a small fraction of the records.
//
// Three ordinary indexes beside it answer the product form without reading every record:
// the categories in use, the few products that are sets, and the first letter or digit
// of each name, which lets a list in name order stop early when a text matches nearly
// every product.

#include "DatabaseImpl.h"

#include <QFileInfo>
#include <QSet>
#include <QString>

#include <algorithm>
#include <mutex>

namespace vq {

namespace {

    // Past this many matches, counting them and walking the creation-time index until the
    // slice is full costs less than gathering and sorting every match (each gathered match
    // costs a look at its product).
    constexpr qint64 kSortAtMost = 1000;

    const QByteArray kCreate = "CREATE VIRTUAL TABLE IF NOT EXISTS \"productSearch\" USING fts5("
                               "\"name\", \"sku\", \"barcode\", tokenize = 'trigram')";
    // The name lives only in the record; SKU and barcode have their own columns.
    const QByteArray kTriggers[] = {
        "CREATE TRIGGER IF NOT EXISTS \"products.search.insert\" AFTER INSERT ON \"products\" BEGIN "
        "INSERT INTO \"productSearch\" (rowid, \"name\", \"sku\", \"barcode\") "
        "VALUES (new.rowid, json_extract(new.\"doc\", '$.name'), new.\"sku\", new.\"barcode\"); END",
        "CREATE TRIGGER IF NOT EXISTS \"products.search.delete\" AFTER DELETE ON \"products\" BEGIN "
        "DELETE FROM \"productSearch\" WHERE rowid = old.rowid; END",
        // A sale or a stock change rewrites the record but none of its texts: the index is
        // left alone then.
        "CREATE TRIGGER IF NOT EXISTS \"products.search.update\" AFTER UPDATE ON \"products\" "
        "WHEN new.rowid IS NOT old.rowid OR new.\"sku\" IS NOT old.\"sku\" OR new.\"barcode\" IS NOT old.\"barcode\" "
        "OR json_extract(new.\"doc\", '$.name') IS NOT json_extract(old.\"doc\", '$.name') BEGIN "
        "DELETE FROM \"productSearch\" WHERE rowid = old.rowid; "
        "INSERT INTO \"productSearch\" (rowid, \"name\", \"sku\", \"barcode\") "
        "VALUES (new.rowid, json_extract(new.\"doc\", '$.name'), new.\"sku\", new.\"barcode\"); END",
    };
    // What the category and set indexes hold; a query must spell them exactly so for
    // SQLite to use the index.
    const QByteArray kCategory = "json_extract(\"doc\", '$.category')";
    const QByteArray kIsSet = "json_array_length(\"doc\", '$.setParts') > 0";
    const QByteArray kCategoryIndex = "CREATE INDEX IF NOT EXISTS \"products.search.category\" ON \"products\" "
                                      "(\"businessId\", " + kCategory + ")";
    const QByteArray kSetIndex
        = "CREATE INDEX IF NOT EXISTS \"products.search.sets\" ON \"products\" (\"businessId\") WHERE " + kIsSet;

    // A name's first character when it is an ASCII letter (lower-cased) or digit, else
    // empty. Spelled once: a query must repeat it exactly for SQLite to use its index.
    const QByteArray kInitial = "(CASE WHEN json_type(\"doc\", '$.name') = 'text' "
                                "AND substr(json_extract(\"doc\", '$.name'), 1, 1) GLOB '[0-9A-Za-z]' "
                                "THEN lower(substr(json_extract(\"doc\", '$.name'), 1, 1)) ELSE '' END)";
    const QByteArray kInitialIndex = "CREATE INDEX IF NOT EXISTS \"products.search.initial\" ON \"products\" "
                                     "(\"businessId\", " + kInitial + ")";

    const QByteArray kFill = "INSERT INTO \"productSearch\" (rowid, \"name\", \"sku\", \"barcode\") "
                             "SELECT rowid, json_extract(\"doc\", '$.name'), \"sku\", \"barcode\" FROM \"products\"";

    qint64 single(LocalDatabase::Impl& impl, const QByteArray& sql)
    {
        Statement statement(impl, sql);
        return statement.step() ? statement.integer(0) : 0;
    }

    // Case folding as the screens do it (QString::toLower), for the rare short text that
    // is not plain ASCII, where SQLite's LIKE would only fold A to Z.
    void containsFolded(sqlite3_context* context, int, sqlite3_value** values)
    {
        const auto text = [](sqlite3_value* value) {
            const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
            return QString::fromUtf8(data, sqlite3_value_bytes(value));
        };
        if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
            sqlite3_result_int(context, 0);
            return;
        }
        sqlite3_result_int(context, text(values[0]).toLower().contains(text(values[1])) ? 1 : 0);
    }

    void equalsFolded(sqlite3_context* context, int, sqlite3_value** values)
    {
        if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
            sqlite3_result_int(context, 0);
            return;
        }
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
        const QString folded = QString::fromUtf8(data, sqlite3_value_bytes(values[0])).toLower();
        const auto* wanted = reinterpret_cast<const char*>(sqlite3_value_text(values[1]));
        sqlite3_result_int(context, folded == QString::fromUtf8(wanted, sqlite3_value_bytes(values[1])) ? 1 : 0);
    }

    bool isAscii(const QString& text)
    {
        for (QChar c : text)
            if (c.unicode() > 0x7f)
                return false;
        return true;
    }

    QList<QByteArray> columnsOf(ProductText where)
    {
        switch (where) {
        case ProductText::Barcode:
            return { "c2" };
        case ProductText::Sku:
            return { "c1" };
        case ProductText::NameSkuOrBarcode:
            break;
        }
        return { "c0", "c1", "c2" };
    }

    // How one search reads the index: which rows match, as SQL over `c` (the index's copy
    // of the texts, joined by rowid) or `p` (the product), with the text in ?1.
    struct Plan {
        QByteArray countAll; // every business's matches
        QByteArray countShop; // ?2: the business
        QByteArray gathered; // ?2 business, ?3 limit: what the matches sort by, unsorted
        QByteArray sorted; // ?2 business, ?3 limit, ?4 offset
        QByteArray walked;
        QByteArray walkedOldestFirst; // the same, for the older half of the matches
        QByteArray texts; // ?2 business: id, name, SKU and text creation time of every match
    };

    const QByteArray textColumns = "p.\"id\", c.\"c0\", c.\"c1\", "
                                   "CASE WHEN typeof(p.\"createdAt\") = 'text' THEN p.\"createdAt\" ELSE '' END";

    const QByteArray oldestFirst = " ORDER BY p.\"createdAt\" ASC, p.\"id\" ASC LIMIT ?3 OFFSET ?4";

    Plan trigramPlan()
    {
        const QByteArray order = " ORDER BY p.\"createdAt\" DESC, p.\"id\" DESC LIMIT ?3 OFFSET ?4";
        return {
            "SELECT count(*) FROM \"productSearch\" WHERE \"productSearch\" MATCH ?1",
            "SELECT count(*) FROM \"productSearch\" s CROSS JOIN \"products\" p ON p.rowid = s.rowid "
            "WHERE s.\"productSearch\" MATCH ?1 AND p.\"businessId\" = ?2",
            "SELECT typeof(p.\"createdAt\") IN ('text', 'null') AND typeof(p.\"id\") = 'text', "
            "p.\"createdAt\" IS NULL, p.\"createdAt\", p.\"id\" FROM \"productSearch\" s CROSS JOIN \"products\" p ON p.rowid = s.rowid "
            "WHERE s.\"productSearch\" MATCH ?1 AND p.\"businessId\" = ?2 LIMIT ?3",
            "SELECT p.\"id\" FROM \"productSearch\" s CROSS JOIN \"products\" p ON p.rowid = s.rowid "
            "WHERE s.\"productSearch\" MATCH ?1 AND p.\"businessId\" = ?2"
                + order,
            "SELECT p.\"id\" FROM \"products\" p INDEXED BY \"products.createdAt\" WHERE p.\"businessId\" = ?2 "
            "AND p.rowid IN (SELECT rowid FROM \"productSearch\" WHERE \"productSearch\" MATCH ?1)"
                + order,
            "SELECT p.\"id\" FROM \"products\" p INDEXED BY \"products.createdAt\" WHERE p.\"businessId\" = ?2 "
            "AND p.rowid IN (SELECT rowid FROM \"productSearch\" WHERE \"productSearch\" MATCH ?1)"
                + oldestFirst,
            "SELECT " + textColumns
                + " FROM \"productSearch\" s CROSS JOIN \"productSearch_content\" c ON c.\"id\" = s.rowid "
                  "CROSS JOIN \"products\" p ON p.rowid = s.rowid WHERE s.\"productSearch\" MATCH ?1 "
                  "AND p.\"businessId\" = ?2",
        };
    }

    // Whether one of the texts in `c` contains ?1, as scanPattern spells it.
    QByteArray scanCondition(ProductText where, bool ascii)
    {
        QByteArray condition;
        for (const QByteArray& column : columnsOf(where)) {
            if (!condition.isEmpty())
                condition += " OR ";
            condition += ascii ? "c." + column + " LIKE ?1 ESCAPE '\\'" : "vq_contains_folded(c." + column + ", ?1)";
        }
        return "(" + condition + ")";
    }

    QByteArray scanPattern(const QString& needle, bool ascii)
    {
        if (!ascii)
            return needle.toUtf8();
        QByteArray escaped = needle.toUtf8();
        escaped.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
        return "%" + escaped + "%";
    }

    Plan scanPlan(ProductText where, bool ascii)
    {
        const QByteArray condition = scanCondition(where, ascii);
        const QByteArray order = " ORDER BY p.\"createdAt\" DESC, p.\"id\" DESC LIMIT ?3 OFFSET ?4";
        return {
            "SELECT count(*) FROM \"productSearch_content\" c WHERE " + condition,
            "SELECT count(*) FROM \"productSearch_content\" c CROSS JOIN \"products\" p ON p.rowid = c.\"id\" WHERE "
                + condition + " AND p.\"businessId\" = ?2",
            "SELECT typeof(p.\"createdAt\") IN ('text', 'null') AND typeof(p.\"id\") = 'text', "
            "p.\"createdAt\" IS NULL, p.\"createdAt\", p.\"id\" FROM \"productSearch_content\" c CROSS JOIN \"products\" p ON p.rowid = c.\"id\" "
            "WHERE "
                + condition + " AND p.\"businessId\" = ?2 LIMIT ?3",
            "SELECT p.\"id\" FROM \"productSearch_content\" c CROSS JOIN \"products\" p ON p.rowid = c.\"id\" WHERE "
                + condition + " AND p.\"businessId\" = ?2" + order,
            "SELECT p.\"id\" FROM \"products\" p INDEXED BY \"products.createdAt\" CROSS JOIN \"productSearch_content\" c "
            "ON c.\"id\" = p.rowid WHERE p.\"businessId\" = ?2 AND "
                + condition + order,
            "SELECT p.\"id\" FROM \"products\" p INDEXED BY \"products.createdAt\" CROSS JOIN \"productSearch_content\" c "
            "ON c.\"id\" = p.rowid WHERE p.\"businessId\" = ?2 AND "
                + condition + oldestFirst,
            "SELECT " + textColumns
                + " FROM \"productSearch_content\" c CROSS JOIN \"products\" p ON p.rowid = c.\"id\" WHERE " + condition
                + " AND p.\"businessId\" = ?2",
        };
    }

    // How one text is looked for: the plan and the text it binds as ?1.
    struct Search {
        Plan plan;
        QByteArray pattern;
    };

    // `needle` trimmed, lower-cased and not empty.
    Search searchFor(const QString& needle, ProductText where)
    {
        // Trigrams need three characters; surrogate pairs count as one.
        const bool trigrams = needle.toUcs4().size() >= 3;
        const bool ascii = isAscii(needle);
        Search out { trigrams ? trigramPlan() : scanPlan(where, ascii), {} };
        if (trigrams) {
            QString phrase = needle;
            phrase.replace(u'"', QStringLiteral("\"\""));
            phrase = u'"' + phrase + u'"';
            if (where == ProductText::Barcode)
                phrase = QStringLiteral("barcode : ") + phrase;
            else if (where == ProductText::Sku)
                phrase = QStringLiteral("sku : ") + phrase;
            out.pattern = phrase.toUtf8();
        } else {
            out.pattern = scanPattern(needle, ascii);
        }
        return out;
    }

    // Whether every product on the device belongs to this business, so that counting needs
    // no look at the products themselves.
    bool onlyBusiness(LocalDatabase::Impl& impl, const QByteArray& businessId)
    {
        for (const char* sql :
            { "SELECT min(\"businessId\") FROM \"products\"", "SELECT max(\"businessId\") FROM \"products\"" }) {
            Statement statement(impl, sql);
            if (!statement.step() || statement.text(0).toUtf8() != businessId)
                return false;
        }
        return true;
    }

} // namespace

namespace productsearch {

    namespace {

        // Files whose text index this process has counted against the products. A file is
        // counted once, by the first connection that opens it (the program's own, at start);
        // the further connections of a worker thread (a read of the till's list, every batch of
        // a sync push) trust it, since the triggers keep it current for every writer.
        std::mutex countedMutex;
        QSet<QString> countedFiles;

        bool counted(const QString& path)
        {
            const std::lock_guard lock(countedMutex);
            return countedFiles.contains(path);
        }

        void markCounted(const QString& path)
        {
            const std::lock_guard lock(countedMutex);
            countedFiles.insert(path);
        }

        bool exists(LocalDatabase::Impl& impl, const char* type, const char* name)
        {
            Statement statement(impl, "SELECT count(*) FROM sqlite_master WHERE type = ?1 AND name = ?2");
            statement.bindText(1, type);
            statement.bindText(2, name);
            return statement.step() && statement.integer(0) > 0;
        }

    } // namespace

    void prepare(LocalDatabase& database, LocalDatabase::Impl& impl)
    {
        const int rc = sqlite3_create_function_v2(impl.db, "vq_contains_folded", 2,
            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, containsFolded, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            impl.fail("vq_contains_folded", rc);
        const int equalsRc = sqlite3_create_function_v2(impl.db, "vq_equals_folded", 2,
            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, equalsFolded, nullptr, nullptr, nullptr);
        if (equalsRc != SQLITE_OK)
            impl.fail("vq_equals_folded", equalsRc);

        if (!exists(impl, "index", "products.search.category") || !exists(impl, "index", "products.search.sets")
            || !exists(impl, "index", "products.search.initial")) {
            const qint64 products = single(impl, "SELECT count(*) FROM \"products\"");
            database.transaction([&](LocalDatabase::Tx&) {
                impl.exec(kCategoryIndex);
                impl.exec(kSetIndex);
                impl.exec(kInitialIndex);
            });
            if (products > 0)
                qCInfo(lcData) << "Indexed the categories, sets and initials of" << products << "products";
        }

        const QString path = QFileInfo(impl.path).absoluteFilePath();
        if (exists(impl, "table", "productSearch")) {
            // A file the index fell behind on (written by a program that had the table but not
            // yet its triggers, or copied in part) is indexed again; a current one costs two
            // counts, once per file and process.
            const bool triggers = single(impl,
                                      "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                      "AND name LIKE 'products.search.%'")
                == 3;
            if (triggers
                && (counted(path)
                    || single(impl, "SELECT count(*) FROM \"productSearch_content\"")
                        == single(impl, "SELECT count(*) FROM \"products\""))) {
                markCounted(path);
                return;
            }
        }
        const qint64 products = single(impl, "SELECT count(*) FROM \"products\"");
        database.transaction([&](LocalDatabase::Tx&) {
            impl.exec(kCreate);
            for (const QByteArray& trigger : kTriggers)
                impl.exec(trigger);
            impl.exec("DELETE FROM \"productSearch\"");
            impl.exec(kFill);
        });
        markCounted(path);
        if (products > 0)
            qCInfo(lcData) << "Indexed the texts of" << products << "products for searching";
    }

} // namespace productsearch

ProductMatches LocalDatabase::BusinessScope::searchProducts(
    const QString& text, qint64 offset, qint64 limit, ProductText where) const
{
    const QString needle = text.trimmed().toLower();
    const QByteArray business = m_businessId.toUtf8();
    ProductMatches out;
    if (needle.isEmpty()) {
        out.total = count(Table::Products);
        Statement statement(*m_impl,
            "SELECT \"id\" FROM \"products\" INDEXED BY \"products.createdAt\" WHERE \"businessId\" = ?1 "
            "ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT ?2 OFFSET ?3");
        statement.bindText(1, business);
        statement.bindInt(2, limit);
        statement.bindInt(3, offset);
        while (statement.step())
            out.ids.append(statement.text(0));
        return out;
    }

    const Search search = searchFor(needle, where);
    const Plan& plan = search.plan;
    const QByteArray& pattern = search.pattern;

    // Most searches match a few hundred products: gathering them once with what they sort
    // by answers both the count and the page from one pass through the index.
    struct Found {
        bool missingTime;
        QByteArray createdAt;
        QByteArray id;
    };
    QList<Found> found;
    bool plain = true;
    {
        Statement statement(*m_impl, plan.gathered);
        statement.bindText(1, pattern);
        statement.bindText(2, business);
        statement.bindInt(3, kSortAtMost + 1);
        while (statement.step()) {
            plain = plain && statement.integer(0) != 0;
            found.append({ statement.integer(1) != 0, statement.bytes(2), statement.bytes(3) });
        }
    }
    if (found.size() <= kSortAtMost) {
        out.total = found.size();
        if (offset >= out.total || limit == 0)
            return out;
        const qint64 wanted = limit < 0 ? out.total - offset : std::min(limit, out.total - offset);
        if (plain) {
            // As SQLite orders texts (by their bytes), newest first; a missing time sorts last.
            std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
                if (a.missingTime != b.missingTime)
                    return b.missingTime;
                if (a.createdAt != b.createdAt)
                    return a.createdAt > b.createdAt;
                return a.id > b.id;
            });
            for (qint64 i = offset; i < offset + wanted; ++i)
                out.ids.append(QString::fromUtf8(found.at(i).id));
            return out;
        }
        // A time or id stored as a number: SQLite's own order, read again.
        Statement statement(*m_impl, plan.sorted);
        statement.bindText(1, pattern);
        statement.bindText(2, business);
        statement.bindInt(3, wanted);
        statement.bindInt(4, offset);
        while (statement.step())
            out.ids.append(statement.text(0));
        return out;
    }

    const bool alone = onlyBusiness(*m_impl, business);
    {
        Statement statement(*m_impl, alone ? plan.countAll : plan.countShop);
        statement.bindText(1, pattern);
        if (!alone)
            statement.bindText(2, business);
        out.total = statement.step() ? statement.integer(0) : 0;
    }
    if (out.total == 0 || limit == 0 || offset >= out.total)
        return out;
    // Many matches are found sooner by reading the products in creation order and stopping
    // once the slice is full: from the newest end for the newer half of the matches, from
    // the oldest end for the older half.
    const qint64 wanted = limit < 0 ? out.total - offset : std::min(limit, out.total - offset);
    const bool fromOldest = offset + wanted / 2 > out.total / 2;
    Statement statement(*m_impl, fromOldest ? plan.walkedOldestFirst : plan.walked);
    statement.bindText(1, pattern);
    statement.bindText(2, business);
    statement.bindInt(3, wanted);
    statement.bindInt(4, fromOldest ? out.total - offset - wanted : offset);
    while (statement.step())
        out.ids.append(statement.text(0));
    if (fromOldest)
        std::reverse(out.ids.begin(), out.ids.end());
    return out;
}

std::optional<QString> LocalDatabase::BusinessScope::productWithCode(
    const QString& code, ProductText where, const QString& exceptId) const
{
    const QString wanted = code.trimmed().toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    const QByteArray column = where == ProductText::Sku ? "c1" : "c2";
    const QByteArray order = " ORDER BY p.\"createdAt\" DESC, p.\"id\" DESC LIMIT 1";
    // A code of three characters or more narrows to the products whose code contains it;
    // a shorter one is compared with every product's.
    const bool trigrams = wanted.toUcs4().size() >= 3;
    Statement statement(*m_impl,
        trigrams ? "SELECT p.\"id\" FROM \"productSearch\" s CROSS JOIN \"productSearch_content\" c ON c.\"id\" = s.rowid "
                   "CROSS JOIN \"products\" p ON p.rowid = s.rowid WHERE s.\"productSearch\" MATCH ?1 "
                   "AND p.\"businessId\" = ?2 AND p.\"id\" IS NOT ?4 AND vq_equals_folded(c."
                + column + ", ?3)" + order
                 : "SELECT p.\"id\" FROM \"productSearch_content\" c CROSS JOIN \"products\" p ON p.rowid = c.\"id\" "
                   "WHERE ?1 IS NOT NULL AND p.\"businessId\" = ?2 AND p.\"id\" IS NOT ?4 AND vq_equals_folded(c."
                + column + ", ?3)" + order);
    QString phrase = wanted;
    phrase.replace(u'"', QStringLiteral("\"\""));
    statement.bindText(1, ((where == ProductText::Sku ? QStringLiteral("sku : \"") : QStringLiteral("barcode : \""))
                              + phrase + u'"')
                              .toUtf8());
    statement.bindText(2, m_businessId.toUtf8());
    statement.bindText(3, wanted.toUtf8());
    if (exceptId.isEmpty())
        statement.bindNull(4);
    else
        statement.bindText(4, exceptId.toUtf8());
    if (!statement.step())
        return std::nullopt;
    return statement.text(0);
}

QList<ProductTexts> LocalDatabase::BusinessScope::productTexts(const QString& text, ProductText where) const
{
    const QString needle = text.trimmed().toLower();
    const Search search = searchFor(needle, where);
    Statement statement(*m_impl,
        needle.isEmpty() ? "SELECT p.\"id\", c.\"c0\", c.\"c1\", "
                           "CASE WHEN typeof(p.\"createdAt\") = 'text' THEN p.\"createdAt\" ELSE '' END "
                           "FROM \"productSearch_content\" c CROSS JOIN \"products\" p ON p.rowid = c.\"id\" "
                           "WHERE ?1 IS NOT NULL AND p.\"businessId\" = ?2"
                         : search.plan.texts);
    statement.bindText(1, search.pattern);
    statement.bindText(2, m_businessId.toUtf8());
    QList<ProductTexts> out;
    while (statement.step())
        out.append({ statement.text(0), statement.text(1), statement.text(2), statement.text(3) });
    return out;
}

QList<ProductTexts> LocalDatabase::BusinessScope::productTextsByInitial(
    const QString& text, const std::function<bool(const ProductTexts&)>& counts, qint64 enough) const
{
    const QString needle = text.trimmed().toLower();
    const QByteArray business = m_businessId.toUtf8();
    QList<ProductTexts> out;
    // A text few products hold: every match, from the text index.
    if (!needle.isEmpty()) {
        const Search search = searchFor(needle, ProductText::NameSkuOrBarcode);
        Statement statement(*m_impl, search.plan.texts);
        statement.bindText(1, search.pattern);
        statement.bindText(2, business);
        while (statement.step() && out.size() <= kSortAtMost)
            out.append({ statement.text(0), statement.text(1), statement.text(2), statement.text(3) });
        if (out.size() <= kSortAtMost)
            return out;
        out.clear();
    }

    // A text many products hold is met soon when reading the products by their initial, and
    // each product read is tested against the text on the way.
    const bool ascii = isAscii(needle);
    const QByteArray condition = needle.isEmpty() ? QByteArray("1") : scanCondition(ProductText::NameSkuOrBarcode, ascii);
    const QByteArray select = "SELECT " + textColumns + ", " + kInitial
        + " FROM \"products\" p INDEXED BY \"products.search.initial\" CROSS JOIN \"productSearch_content\" c "
          "ON c.\"id\" = p.rowid WHERE p.\"businessId\" = ?2 AND " + condition + " AND ";
    const QByteArray pattern = scanPattern(needle, ascii);
    {
        Statement statement(*m_impl, select + kInitial + " > '' ORDER BY " + kInitial);
        statement.bindText(1, pattern);
        statement.bindText(2, business);
        qint64 counted = 0;
        QString initial;
        while (statement.step()) {
            const QString next = statement.text(4);
            if (next != initial && counted >= enough)
                break;
            initial = next;
            out.append({ statement.text(0), statement.text(1), statement.text(2), statement.text(3) });
            if (counts(out.last()))
                ++counted;
        }
    }
    // Names that begin otherwise are few; where they fall among the others is for the caller.
    Statement statement(*m_impl, select + kInitial + " = ''");
    statement.bindText(1, pattern);
    statement.bindText(2, business);
    while (statement.step())
        out.append({ statement.text(0), statement.text(1), statement.text(2), statement.text(3) });
    return out;
}

QStringList LocalDatabase::BusinessScope::productCategories() const
{
    // From one category to the next larger one through the index: as many steps as there
    // are categories, however many products carry them. Only texts count as categories.
    Statement statement(*m_impl,
        "WITH RECURSIVE next(category) AS (SELECT min(" + kCategory + ") FROM \"products\" WHERE \"businessId\" = ?1 AND "
            + kCategory + " > '' UNION ALL SELECT (SELECT min(" + kCategory
            + ") FROM \"products\" WHERE \"businessId\" = ?1 AND " + kCategory
            + " > next.category) FROM next WHERE next.category IS NOT NULL) "
              "SELECT category FROM next WHERE category IS NOT NULL");
    statement.bindText(1, m_businessId.toUtf8());
    QStringList out;
    while (statement.step()) {
        const QString category = statement.text(0);
        if (!category.trimmed().isEmpty())
            out.append(category);
    }
    return out;
}

QList<QJsonObject> LocalDatabase::BusinessScope::productSets() const
{
    Statement statement(*m_impl,
        "SELECT \"doc\" FROM \"products\" INDEXED BY \"products.search.sets\" WHERE \"businessId\" = ?1 AND " + kIsSet);
    statement.bindText(1, m_businessId.toUtf8());
    QList<QJsonObject> out;
    while (statement.step())
        out.append(statement.document(0));
    return out;
}

} // namespace vq
