#pragma once

#include "PrintBlock.h"

#include <QList>
#include <QString>
#include <optional>

class QJsonObject;
class QJsonArray;
class QDateTime;

namespace vq::receipts {

enum class ReceiptEnding { Cut, Tear }; // cable printers cut, Bluetooth printers are torn off

// The parts of the signed-in business a receipt uses.
struct ReceiptBusiness {
    QString id;
    QString name;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> logoUrl;
    QString mode; // "cloud" or "local"
    bool receiptWholesaleTag = false;
    std::optional<QString> taxScheme;
    std::optional<QString> tin;
    std::optional<QString> vatRegistrationNumber;

    static ReceiptBusiness fromJson(const QJsonObject& business);
};

struct ReceiptLine {
    QString productId;
    QString name;
    QString quantity; // decimal string, as stored
    QString total; // money, after line discounts
    bool wholesale = false;
    friend bool operator==(const ReceiptLine&, const ReceiptLine&) = default;
};

struct ReceiptTaxComponent {
    QString name;
    QString rate;
    QString amount;
};

// A tax breakdown as the sale recorded it.
struct ReceiptTaxBreakdown {
    QString scheme = QStringLiteral("standard");
    QString taxableTotal;
    QString exemptTotal = QStringLiteral("0.00");
    QString base;
    QList<ReceiptTaxComponent> components;
    QString total;
};

struct ReceiptTaxIdentity {
    std::optional<QString> tin;
    std::optional<QString> vatRegistrationNumber;
};

// What a screen hands to the receipt view.
struct ReceiptInput {
    ReceiptBusiness business;
    QString saleId;
    QList<ReceiptLine> lines;
    QString subtotal;
    QString discount;
    QString total;
    QString paymentMethod; // cash, momo, card or credit
    QString createdAt; // ISO-8601
    std::optional<ReceiptTaxBreakdown> tax;
    std::optional<ReceiptTaxIdentity> taxIdentity;
    std::optional<QString> customerName;
    std::optional<QString> balanceOwing;
    std::optional<QString> heading;
    bool whatsApp = false;
    std::optional<QString> customerPhone;
    bool paperPreview = false;
    std::optional<QString> secondaryLabel;
};

struct ReceiptTaxRow {
    QString label; // "VAT 15%"
    QString amount;
    friend bool operator==(const ReceiptTaxRow&, const ReceiptTaxRow&) = default;
};

struct ReceiptTaxBlock {
    std::optional<QString> tin;
    std::optional<QString> vatRegistrationNumber;
    QString base;
    QList<ReceiptTaxRow> rows;
    QString exemptTotal;
    QString total;
};

// The content of one receipt, handed to the print layout and the paper preview.
struct ReceiptDocument {
    std::optional<LogoRaster> logo;
    QString businessName;
    std::optional<QString> businessAddress;
    std::optional<QString> businessPhone;
    QString invoiceNumber;
    std::optional<QString> heading;
    std::optional<QString> customerName;
    QList<ReceiptLine> lines;
    QString subtotal;
    QString discount;
    QString total;
    std::optional<ReceiptTaxBlock> tax;
    QString paymentLabel;
    QString paymentLine;
    std::optional<QString> balanceOwing;
    QString dateTimeLabel;
    int columns = 48;
    ReceiptEnding ending = ReceiptEnding::Cut;
};

// "INV-" and the last six characters of the identifier without hyphens, in capitals.
QString invoiceNumber(const QString& saleId);
QList<ReceiptLine> displayLines(const QList<ReceiptLine>& lines, bool wholesaleTag);
QList<ReceiptTaxRow> taxRows(const ReceiptTaxBreakdown& tax);
QString paymentLabel(const QString& method);
// "Paid via Cash"; on a credit note "Refunded via Cash" or "Taken off the customer's balance".
QString paymentLine(const QString& method, bool creditNote);
// The sale time in Accra, e.g. "5 Mar 2026, 14:07".
QString dateTimeLabel(const QString& isoTime);
QString dateTimeLabel(const QDateTime& time);

ReceiptDocument buildReceiptDocument(
    const ReceiptInput& input, int paperWidthMm, ReceiptEnding ending, std::optional<LogoRaster> logo = std::nullopt);

// Right after a sale completes: lines from the cart as it was, tax from the recorded
// sale, tax identity from the business, balance and phone from the sale's customer.
ReceiptInput checkoutReceiptInput(const QJsonObject& sale, const QList<ReceiptLine>& cartLines,
    const QJsonObject& business, const QJsonObject* customer = nullptr);
// A stored sale and its items. Sales history also heads a credit note with the
// number of the sale it returns from, shows its amounts as positive values and
// offers WhatsApp unless the sale was voided; the shift and worker screens do not.
enum class StoredSaleScreen { SalesHistory, ShiftSales, WorkerTransactions };
ReceiptInput storedSaleReceiptInput(
    const QJsonObject& sale, const QJsonArray& items, const QJsonObject& business, StoredSaleScreen screen);
// The printer settings' test receipt.
ReceiptInput testReceiptInput(const QJsonObject& business, const QDateTime& openedAt);

// WhatsApp sharing.
inline constexpr auto kWhatsAppLinkBase = "https://wa.me/";
QString whatsAppMessage(const ReceiptDocument& document);
// 233 and nine digits for a Ghana number, else nothing (WhatsApp then asks whom to send to).
std::optional<QString> whatsAppRecipient(const QString& phone);
QString whatsAppLink(const QString& text, const std::optional<QString>& phone,
    const QString& linkBase = QString::fromLatin1(kWhatsAppLinkBase));

} // namespace vq::receipts
