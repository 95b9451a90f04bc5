/*
 * Drives the customer's window. A page object listens on its own link and turns each incoming view
 * into display strings and a list model of cart lines. It reads the signed-in business and the
 * logo revision through static callbacks that the till side installs and clears.
 * CustomerLinesModel compares new rows with old ones to send the smallest change it can.
 */
#include "CustomerScreenPage.h"

#include "CustomerScreenLink.h"
#include "Money.h"
#include "Themes.h"

namespace vq::customerscreen {

namespace {

std::function<QJsonObject()>& signedInBusiness()
{
    // Static, so one installed callback serves every page; empty until installed, and checked
    // before each call.
    static std::function<QJsonObject()> business;
    return business;
}

std::function<QString(const QString&)>& localLogoRevision()
{
    static std::function<QString(const QString&)> revision;
    return revision;
}

// Views carry money as text the till wrote; formatMoney words it for people.
QString shownMoney(const QString& amount)
{
    // Text that does not parse as a number shows as an empty string.
    const std::optional<Decimal> value = Decimal::parse(amount);
    return value ? formatMoney(*value) : QString();
}

} // namespace

CustomerLinesModel::CustomerLinesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void CustomerLinesModel::setRows(QList<Row> rows)
{
    // A new line goes at the end and a changed quantity changes one row: tell the list
    // just that, so the window redraws one row instead of the whole cart.
    const qsizetype common = std::min(rows.size(), m_rows.size());
    qsizetype first = 0;
    while (first < common && rows[first] == m_rows[first])
        ++first;
    // Same size: old A,B,C and new A,X,C give first = 1 and last = 1, so only row 1 changes. Equal
    // lists leave last below first and emit nothing.
    if (rows.size() == m_rows.size()) {
        qsizetype last = rows.size() - 1;
        while (last >= first && rows[last] == m_rows[last])
            --last;
        if (first <= last) {
            for (qsizetype i = first; i <= last; ++i)
                m_rows[i] = rows[i];
            emit dataChanged(index(int(first)), index(int(last)));
        }
        return;
    }
    // Rows only appended: old A,B and new A,B,C give first = 2, so row 2 is inserted.
    if (rows.size() > m_rows.size() && first == m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
        return;
    }
    // Rows only cut from the end: old A,B,C and new A,B remove row 2.
    if (rows.size() < m_rows.size() && first == rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size()) - 1);
        m_rows = std::move(rows);
        endRemoveRows();
        return;
    }
    // Any other change, such as A,B becoming X,B,C, resets the whole list.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int CustomerLinesModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: the children of any valid index count as zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CustomerLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case NameRole:
        return row.name;
    case QuantityRole:
        return row.quantity;
    case TotalRole:
        return row.total;
    case NoteRole:
        return row.note;
    }
    return {};
}

QHash<int, QByteArray> CustomerLinesModel::roleNames() const
{
    return { { NameRole, "name" }, { QuantityRole, "quantity" }, { TotalRole, "total" }, { NoteRole, "note" } };
}

CustomerScreenPage::CustomerScreenPage(QObject* parent)
    : QObject(parent)
    , m_link(new CustomerScreenLink(nullptr, this))
    , m_lines(new CustomerLinesModel(this))
{
    std::optional<Shop> shop;
    // Without an installed callback or a signed-in business, the idle view has no shop.
    if (signedInBusiness()) {
        const QJsonObject business = signedInBusiness()();
        if (!business.isEmpty())
            shop = Shop::fromBusiness(business);
    }
    m_view = idleView(shop);
    // The returned Stop is not kept. The listening channel is a child of the link, which is a
    // child of the page, so listening ends with the page.
    m_link->listen([this](const CustomerView& view) { show(view); });
}

CustomerScreenPage::~CustomerScreenPage() = default;

void CustomerScreenPage::setSignedInBusiness(std::function<QJsonObject()> business)
{
    signedInBusiness() = std::move(business);
}

void CustomerScreenPage::setLocalLogo(std::function<QString(const QString&)> revision)
{
    localLogoRevision() = std::move(revision);
}

void CustomerScreenPage::show(const CustomerView& view)
{
    m_view = view;
    QList<CustomerLinesModel::Row> rows;
    rows.reserve(view.lines.size());
    // Each line reads as the quantity, then ×, then the unit price worded by shownMoney; a missing
    // note becomes empty.
    for (const Line& line : view.lines)
        rows.append({ line.name, line.quantity + QStringLiteral(" × ") + shownMoney(line.unitPrice),
            shownMoney(line.total), line.note.value_or(QString()) });
    m_lines->setRows(std::move(rows));
    emit viewChanged();
}

QString CustomerScreenPage::kind() const
{
    switch (m_view.kind) {
    case ViewKind::Idle:
        return QStringLiteral("idle");
    case ViewKind::Cart:
        return QStringLiteral("cart");
    case ViewKind::Thanks:
        return QStringLiteral("thanks");
    }
    // Reached only for a kind outside the three cases.
    return {};
}

QString CustomerScreenPage::shopName() const
{
    return m_view.shop && !m_view.shop->name.isEmpty() ? m_view.shop->name : QStringLiteral("Welcome");
}

QString CustomerScreenPage::logoUrl() const
{
    if (!m_view.shop)
        return {};
    // The view changes with every cart line; the stored logo is read once per shop.
    if (m_logoShopId != m_view.shop->id) {
        // The revision is fetched again only when the shop id differs from the cached one.
        m_logoShopId = m_view.shop->id;
        m_logoRevision = localLogoRevision() ? localLogoRevision()(m_view.shop->id) : QString();
    }
    const QString& revision = m_logoRevision;
    if (!revision.isEmpty()) {
        // The receipts' image provider serves stored pictures by key; the key travels in
        // base64 so none of its characters is read as part of the address, and the revision
        // after '#' makes a replaced logo load afresh.
        const QByteArray key = (QStringLiteral("business:") + m_view.shop->id)
                                   .toUtf8()
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return QStringLiteral("image://receiptlogo/") + QString::fromLatin1(key) + QChar('#') + revision;
    }
    // Without a stored logo revision, the shop's own logo address is used, or empty text if it has
    // none.
    return m_view.shop->logoUrl.value_or(QString());
}

QString CustomerScreenPage::shopInitials() const
{
    if (!m_view.shop)
        return {};
    QString initials;
    // Up to two initials from the first letters of the name's words: "ab cd ef" gives AC, a
    // one-word name gives one letter, and an empty name gives none.
    for (const QString& word : m_view.shop->name.split(u' ', Qt::SkipEmptyParts)) {
        initials += word.left(1).toUpper();
        if (initials.size() == 2)
            break;
    }
    return initials;
}

QString CustomerScreenPage::welcomeTo() const
{
    return m_view.shop && !m_view.shop->name.isEmpty() ? QStringLiteral("to ") + m_view.shop->name : QString();
}

QString CustomerScreenPage::itemCount() const
{
    const qsizetype n = m_view.lines.size();
    // Counts cart lines, not units: two lines of three each read "2 items", and one line reads "1
    // item".
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

QAbstractListModel* CustomerScreenPage::lines() const
{
    return m_lines;
}

QString CustomerScreenPage::subtotalText() const
{
    return shownMoney(m_view.subtotal);
}

QString CustomerScreenPage::discountText() const
{
    // A discount is shown with a U+2212 minus sign in front; no discount gives empty text.
    return m_view.discount ? QStringLiteral("\u2212") + shownMoney(*m_view.discount) : QString();
}

QVariantList CustomerScreenPage::taxRows() const
{
    QVariantList rows;
    // Each tax becomes a map with label and amount keys for QML.
    for (const TaxLine& tax : m_view.taxes)
        rows.append(QVariantMap { { QStringLiteral("label"), tax.label }, { QStringLiteral("amount"), shownMoney(tax.amount) } });
    return rows;
}

QString CustomerScreenPage::taxTotalText() const
{
    return m_view.taxTotal ? shownMoney(*m_view.taxTotal) : QString();
}

QString CustomerScreenPage::totalText() const
{
    return shownMoney(m_view.total);
}

QString CustomerScreenPage::payingBy() const
{
    return m_view.paymentMethod.isEmpty() ? QString() : QStringLiteral("Paying by ") + m_view.paymentMethod;
}

QString CustomerScreenPage::primaryColor() const
{
    // Without a shop, the colours come from the default palette.
    return settings::paletteFor(m_view.shop ? m_view.shop->themeId : settings::kDefaultPaletteId).primary;
}

QString CustomerScreenPage::onPrimaryColor() const
{
    return settings::paletteFor(m_view.shop ? m_view.shop->themeId : settings::kDefaultPaletteId).onPrimary;
}

QString CustomerScreenPage::softColor() const
{
    return settings::paletteFor(m_view.shop ? m_view.shop->themeId : settings::kDefaultPaletteId).soft;
}

QString CustomerScreenPage::paidText() const
{
    return QStringLiteral("You paid %1 by %2.").arg(shownMoney(m_view.total), m_view.paymentMethod);
}

} // namespace vq::customerscreen
