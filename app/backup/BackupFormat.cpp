/*
 * Holds the fixed table of record lists and the small pure functions that name a backup file and
 * its picture entries and phrase its counts. The writer walks recordLists() in order, and
 * recordList() looks a member up by a linear scan of that same static list.
 */
#include "BackupFormat.h"

#include "LocalDatabase.h"

namespace vq::backup {

const QList<RecordList>& recordLists()
{
    // Built once on first call and returned by reference, so pointers that recordList() hands out
    // stay valid for the rest of the program.
    static const QList<RecordList> lists {
        { "products", Table::Products, true },
        { "stockMovements", Table::StockMovements, true },
        { "sales", Table::Sales, true },
        { "saleItems", Table::SaleItems, true },
        { "shifts", Table::Shifts, true },
        { "outbox", Table::Outbox, true },
        { "activityLog", Table::ActivityLog, false },
        { "customers", Table::Customers, false },
        { "customerPayments", Table::CustomerPayments, false },
    };
    return lists;
}

const RecordList* recordList(QStringView member)
{
    for (const RecordList& list : recordLists())
        if (member == QLatin1String(list.member))
            return &list;
    return nullptr;
}

QString slug(const QString& businessName)
{
    QString out;
    bool gap = false;
    // Only ASCII letters and digits are kept, so accented letters count as gaps. For "vaz's shop &
    // co." the trace is "vaz", then the apostrophe sets gap, then "s" adds "-s", and so on through
    // "-shop" and "-co". The final "." only sets gap, which nothing follows.
    for (const QChar c : businessName.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            // The isEmpty test stops a leading run of other characters from producing a leading
            // "-".
            if (gap && !out.isEmpty())
                out += u'-';
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out.isEmpty() ? QStringLiteral("shop") : out;
}

QString fileName(const QString& businessName, const QString& exportedAt)
{
    return QStringLiteral("vendorquill-backup-%1-%2.zip").arg(slug(businessName), exportedAt.left(10));
}

QString extensionFor(const QString& contentType)
{
    const QString type = contentType.isEmpty() ? QStringLiteral("image/webp") : contentType;
    if (type == QLatin1String("image/webp"))
        return QStringLiteral("webp");
    if (type == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    if (type == QLatin1String("image/png"))
        return QStringLiteral("png");
    return QStringLiteral("bin");
}

QString picturePath(int number, const QString& contentType)
{
    // The number is zero-padded to four digits, so 7 with "image/png" gives "images/0007.png".
    // From 10000 on the number is simply written wider.
    return QStringLiteral("images/%1.%2").arg(number, 4, 10, QLatin1Char('0')).arg(extensionFor(contentType));
}

QString countsText(const Counts& counts)
{
    const auto part = [](qint64 n, const char* noun) {
        // Only exactly 1 drops the "s", so 0 gives "0 sales" and 1 gives "1 sale".
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(noun)).arg(n == 1 ? "" : "s");
    };
    return QStringList { part(counts.products, "product"), part(counts.sales, "sale"),
        part(counts.stockMovements, "stock movement"), part(counts.shifts, "shift"), part(counts.photos, "photo") }
        .join(QStringLiteral(", "));
}

} // namespace vq::backup
