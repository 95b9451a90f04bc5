/*
 * Answers who may do what from one fixed permission table. buildAccess turns a user role and an
 * optional shop role into an Access record; normalizePermissions keeps only known keys whose
 * direct requirement is also present; and can() resolves a key against a record, falling back to
 * the required key for records older than that key's inheritance version. Discount percentages are
 * split into sign, whole digits and fraction digits and compared as text, never as floating point.
 * homeRouteFor picks a start page from the role and what the record allows.
 */
#include "Access.h"

#include <QJsonArray>

namespace vq::access {

namespace {

// For each row, inheritedBelow makes records with a lower version get the key whenever they get
// its requirement. For example, "shifts.use" with 4 lets a version-3 record that may sell also use
// shifts. Restriction rows limit rather than grant, so buildAccess leaves them out for owners and
// can() never inherits them.
QList<PermissionInfo> makeTable()
{
    // key, label, requires, inherited below, restriction, cashier, manager, group
    return {
        {"sales.sell", "Use the till (Checkout)", "", 0, false, true, true, "Selling"},
        {"shifts.use", "Start and end shifts", "sales.sell", 4, false, true, true, "Selling"},
        {"shifts.required", "Must start a shift before selling", "shifts.use", 0, true, false, false, "Selling"},
        {"sales.discount", "Give discounts", "", 0, false, true, true, "Selling"},
        {"sales.bargain", "Agree a price when customers bargain", "sales.sell", 5, false, true, true, "Selling"},
        {"sales.credit", "Sell on credit", "", 0, false, true, true, "Selling"},
        {"sales.void", "Void a sale", "", 0, false, false, true, "Selling"},
        {"sales.return", "Return items and refund", "", 0, false, false, true, "Selling"},
        {"sales.viewAll", "See everyone's sales, not only their own", "", 0, false, false, true, "Selling"},
        {"products.manage", "Add and edit products, prices included", "", 0, false, false, true, "Products and stock"},
        {"products.branchPrices", "Set different prices for a branch", "products.manage", 3, false, false, false,
         "Products and stock"},
        {"stock.adjust", "Record stock adjustments and restocks", "", 0, false, false, true, "Products and stock"},
        {"purchases.manage", "Purchase orders to suppliers", "stock.adjust", 3, false, false, true, "Products and stock"},
        {"stock.count", "Count stock", "stock.adjust", 3, false, false, true, "Products and stock"},
        {"stock.expiry", "Expiry dates, and writing off what expired", "stock.adjust", 3, false, false, true,
         "Products and stock"},
        {"stock.transfer", "Move stock between branches", "", 0, false, false, true, "Products and stock"},
        {"stock.alerts", "Get stock alerts", "", 0, false, false, true, "Products and stock"},
        {"reports.view", "See reports, shifts and every worker's figures", "", 0, false, false, true, "Reports"},
        {"reports.daySummary", "See the close of day", "reports.view", 3, false, false, true, "Reports"},
        {"reports.insights", "See product insights", "reports.view", 3, false, false, true, "Reports"},
        {"reports.targets", "See sales targets", "reports.view", 3, false, false, true, "Reports"},
        {"reports.tax", "See the tax report", "", 0, false, false, true, "Reports"},
        {"reports.export", "Export to CSV", "", 0, false, false, true, "Reports"},
        {"books.manage", "Customers: credit, payments and balances", "", 0, false, false, true, "Customers"},
        {"branches.all", "Work in and see every branch", "", 0, false, false, true, "Branches"},
    };
}

std::optional<QString> optionalText(const QJsonValue& value)
{
    // String values pass through unchanged; a number becomes fixed two-decimal text (15 gives
    // "15.00"); null, missing or any other type gives no value.
    if (value.isString())
        return value.toString();
    // Some records carry the limit as a JSON number; keep its plain decimal form.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 2);
    return std::nullopt;
}

QStringList stringList(const QJsonValue& value)
{
    // A value that is not an array gives an empty list, and non-string items are dropped.
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        if (v.isString())
            out << v.toString();
    return out;
}

// Splits plain decimal text ("7.5", "-3", "100.00") into sign, integer digits and
// fraction digits. Percentages are compared exactly, never through floating point.
struct PlainDecimal {
    bool valid = false;
    bool negative = false;
    QString whole;
    QString fraction;
};

PlainDecimal splitDecimal(QString text)
{
    // Leading zeros and trailing fraction zeros are removed so equal values split the same way:
    // "007.50" gives whole "7" and fraction "5", and "-0.0" ends as plain 0. A lone sign or ".", a
    // second dot (it lands in the fraction) or any other character leaves the result invalid.
    PlainDecimal d;
    text = text.trimmed();
    // Empty or all-space text counts as 0.
    if (text.isEmpty())
        text = "0";
    if (text.startsWith('-') || text.startsWith('+')) {
        d.negative = text.startsWith('-');
        text.remove(0, 1);
    }
    const qsizetype dot = text.indexOf('.');
    d.whole = dot < 0 ? text : text.left(dot);
    d.fraction = dot < 0 ? QString() : text.mid(dot + 1);
    if (d.whole.isEmpty() && d.fraction.isEmpty())
        return d;
    // QChar::isDigit also accepts non-ASCII digits; the code-point test keeps only 0 to 9.
    for (QChar c : d.whole + d.fraction)
        if (!c.isDigit() || c.unicode() > '9')
            return d;
    while (d.whole.size() > 1 && d.whole.startsWith('0'))
        d.whole.remove(0, 1);
    if (d.whole.isEmpty())
        d.whole = "0";
    while (d.fraction.endsWith('0'))
        d.fraction.chop(1);
    // Zero loses its sign so that "-0" and "0" compare equal.
    if (d.whole == "0" && d.fraction.isEmpty())
        d.negative = false;
    d.valid = true;
    return d;
}

// Compares magnitudes-with-sign of two valid plain decimals: -1, 0 or 1.
int compareDecimal(const PlainDecimal& a, const PlainDecimal& b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    // Whole parts carry no leading zeros, so a longer whole is larger and equal-length wholes
    // compare as text. Fractions are padded on the right to one width: for 7.5 against 7.25, "50"
    // is compared with "25", giving 1. When both values are negative the magnitude result is
    // flipped.
    int magnitude = 0;
    if (a.whole.size() != b.whole.size()) {
        magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
    } else if (a.whole != b.whole) {
        magnitude = a.whole < b.whole ? -1 : 1;
    } else {
        const qsizetype width = std::max(a.fraction.size(), b.fraction.size());
        const QString fa = a.fraction.leftJustified(width, '0');
        const QString fb = b.fraction.leftJustified(width, '0');
        magnitude = fa == fb ? 0 : (fa < fb ? -1 : 1);
    }
    return a.negative ? -magnitude : magnitude;
}

QString shortestForm(const PlainDecimal& d)
{
    // Rebuilds the text without padding, so a limit stored as "15.00" reads as "15".
    QString out = (d.negative ? "-" : "") + d.whole;
    if (!d.fraction.isEmpty())
        out += "." + d.fraction;
    return out;
}

} // namespace

const QList<PermissionInfo>& permissionTable()
{
    // Built once, on the first call; pointers that findPermission returns into it stay valid for
    // the rest of the run.
    static const QList<PermissionInfo> table = makeTable();
    return table;
}

const PermissionInfo* findPermission(QStringView key)
{
    // A linear search; a key that is not in the table gives nullptr.
    for (const PermissionInfo& info : permissionTable())
        if (info.key == key)
            return &info;
    return nullptr;
}

QStringList cashierPresetKeys()
{
    // The preset lists follow table order.
    QStringList keys;
    for (const PermissionInfo& info : permissionTable())
        if (info.cashierPreset)
            keys << info.key;
    return keys;
}

QStringList managerPresetKeys()
{
    QStringList keys;
    for (const PermissionInfo& info : permissionTable())
        if (info.managerPreset)
            keys << info.key;
    return keys;
}

Role Role::fromJson(const QJsonObject& json)
{
    Role role;
    // Missing or wrongly typed fields become empty text or lists, and the discount limit is read
    // from either text or a number.
    role.id = json.value("id").toString();
    role.name = json.value("name").toString();
    role.permissions = stringList(json.value("permissions"));
    role.maxDiscountPercent = optionalText(json.value("maxDiscountPercent"));
    role.preset = json.value("preset").toString();
    return role;
}

QJsonObject Role::toJson() const
{
    return {
        {"id", id},
        {"name", name},
        {"permissions", QJsonArray::fromStringList(permissions)},
        {"maxDiscountPercent", maxDiscountPercent ? QJsonValue(*maxDiscountPercent) : QJsonValue()},
        {"preset", preset.isEmpty() ? QJsonValue() : QJsonValue(preset)},
    };
}

Access Access::fromJson(const QJsonObject& json)
{
    Access access;
    const QJsonValue roleId = json.value("roleId");
    // A roleId that is not a string is treated as absent.
    if (roleId.isString())
        access.roleId = roleId.toString();
    access.roleName = json.value("roleName").toString();
    access.permissions = stringList(json.value("permissions"));
    access.maxDiscountPercent = optionalText(json.value("maxDiscountPercent"));
    const QJsonValue version = json.value("version");
    // A missing or non-numeric version reads as 1, the oldest rules, so can() lets such a record
    // sell and applies every inheritance rule to it.
    access.version = version.isDouble() ? version.toInt(1) : 1;
    return access;
}

QJsonObject Access::toJson() const
{
    // Absent optional fields are written as JSON null.
    return {
        {"roleId", roleId ? QJsonValue(*roleId) : QJsonValue()},
        {"roleName", roleName},
        {"permissions", QJsonArray::fromStringList(permissions)},
        {"maxDiscountPercent", maxDiscountPercent ? QJsonValue(*maxDiscountPercent) : QJsonValue()},
        {"version", version},
    };
}

QStringList normalizePermissions(const QStringList& keys)
{
    // The output follows table order, not input order, and it drops unknown keys and duplicates.
    // For example, ["stock.count"] without "stock.adjust" gives an empty list.
    QStringList out;
    for (const PermissionInfo& info : permissionTable()) {
        if (!keys.contains(info.key))
            continue;
        // Only the direct requirement is tested, one level deep.
        if (!info.requires_.isEmpty() && !keys.contains(info.requires_))
            continue;
        out << info.key;
    }
    return out;
}

Access buildAccess(const QString& userRole, const Role* shopRole)
{
    Access access;
    // Every built record carries the current version, so can() applies no inheritance to it and
    // tests plain membership.
    access.version = kCurrentVersion;
    // Owners get every non-restriction key, with no role id and no discount limit.
    if (userRole == kOwnerRole) {
        access.roleName = QStringLiteral("Owner");
        for (const PermissionInfo& info : permissionTable())
            if (!info.restriction)
                access.permissions << info.key;
        return access;
    }
    // With no shop role the cashier preset is used.
    if (!shopRole) {
        access.roleName = QStringLiteral("Cashier");
        access.permissions = cashierPresetKeys();
        return access;
    }
    access.roleId = shopRole->id;
    access.roleName = shopRole->name;
    access.permissions = normalizePermissions(shopRole->permissions);
    access.maxDiscountPercent = shopRole->maxDiscountPercent;
    return access;
}

bool can(const Access* access, QStringView key)
{
    // A null record is denied every key.
    if (!access)
        return false;
    // Records older than version 2 may always sell, whatever they list.
    if (key == u"sales.sell" && access->version < 2)
        return true;
    const PermissionInfo* info = findPermission(key);
    if (info && info->restriction)
        return access->permissions.contains(key);
    // Below the key's inheritedBelow version, the answer is the requirement's answer, resolved
    // through can() again, and the key's own presence is not checked. For example, a version-2
    // record asking for "stock.count" (3) gets whatever can() says for "stock.adjust".
    if (info && !info->requires_.isEmpty() && access->version < info->inheritedBelow)
        return can(access, info->requires_);
    return access->permissions.contains(key);
}

bool canAny(const Access* access, const QStringList& keys)
{
    for (const QString& key : keys)
        if (can(access, key))
            return true;
    return false;
}

std::optional<QString> checkDiscount(const Access* access, const QString& percent)
{
    const PlainDecimal asked = splitDecimal(percent);
    const PlainDecimal zero = splitDecimal("0");
    // A valid percent of zero or less is allowed without any permission.
    if (asked.valid && compareDecimal(asked, zero) <= 0)
        return std::nullopt;
    if (!can(access, u"sales.discount"))
        return QStringLiteral("Discounts are not part of your role");
    // Reaching this point means can() returned true, so access is not null.
    if (access->maxDiscountPercent) {
        // A limit that does not parse is ignored, which leaves the discount unlimited. With a
        // limit of "15.00", asking for "15.5" is refused with "up to 15%".
        const PlainDecimal limit = splitDecimal(*access->maxDiscountPercent);
        // Text that is not a number can never sit within a limit.
        if (limit.valid && (!asked.valid || compareDecimal(asked, limit) > 0))
            return QStringLiteral("Your role allows discounts up to %1%").arg(shortestForm(limit));
    }
    return std::nullopt;
}

bool isValidMaxDiscountPercent(const QString& text)
{
    // Rejects empty text, any sign, surrounding spaces, and more than two digits after the first
    // dot. Then it must parse and be at most 100: "100.00" passes, while "100.5" and "12.345"
    // fail.
    if (text.contains('+') || text.contains('-') || text.trimmed() != text || text.isEmpty())
        return false;
    const qsizetype dot = text.indexOf('.');
    if (dot >= 0 && text.size() - dot - 1 > 2)
        return false;
    const PlainDecimal d = splitDecimal(text);
    return d.valid && compareDecimal(d, splitDecimal("100")) <= 0;
}

QString homeRouteFor(const QString& userRole, const Access* access)
{
    // Only cashiers are routed by permission: super admins go to the login page, and every other
    // role goes to products.
    if (userRole == kSuperAdminRole)
        return QStringLiteral("/login");
    if (userRole != kCashierRole)
        return QStringLiteral("/products");
    // A cashier with no record, or one allowed to sell, starts at the till. Otherwise the first
    // allowed choice in the list order wins, and sales history is the last resort.
    if (!access || can(access, u"sales.sell"))
        return QStringLiteral("/checkout");
    static const std::pair<const char*, const char*> choices[] = {
        {"/reports", "reports.view"},
        {"/customers", "books.manage"},
        {"/products", "products.manage"},
        {"/stock", "stock.adjust"},
    };
    for (const auto& [route, key] : choices)
        if (can(access, QString::fromLatin1(key)))
            return QString::fromLatin1(route);
    return QStringLiteral("/sales-history");
}

Access effectiveAccess(const QString& userRole, const std::optional<Access>& sessionAccess)
{
    // Without a session record, a non-owner role gets the plain cashier preset, since no shop role
    // is passed to buildAccess.
    return sessionAccess ? *sessionAccess : buildAccess(userRole, nullptr);
}

} // namespace vq::access
