#pragma once

#include "PrintBlock.h"
#include "ReceiptDocument.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>

namespace vq::receipts {

class ReceiptsContext;

// Label and amount rows of the receipt card (its lines, its tax rows).
class ReceiptRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, AmountRole };
    struct Row {
        QString label;
        QString amount;
        friend bool operator==(const Row&, const Row&) = default;
    };

    using QAbstractListModel::QAbstractListModel;
    void setRows(const QList<Row>& rows);
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

// The screen model of the receipt view (`app-receipt`): every value the card shows,
// the print buttons with their notes, WhatsApp sharing and the paper preview. The
// receipt comes from `source`:
//   "checkout"  the sale the till completed last (until "New sale");
//   "test"      the printer settings' test receipt, made when the view opened;
//   "history", "shift", "worker"  the stored sale `saleId`, rebuilt on each opening.
// C++ callers may also hand a receipt over with setInput().
class ReceiptViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY inputChanged)
    Q_PROPERTY(QString saleId READ saleId WRITE setSaleId NOTIFY inputChanged)

    Q_PROPERTY(bool hasReceipt READ hasReceipt NOTIFY receiptChanged)
    Q_PROPERTY(QUrl logoSource READ logoSource NOTIFY logoChanged)
    Q_PROPERTY(QString businessName READ businessName NOTIFY receiptChanged)
    Q_PROPERTY(QString businessAddress READ businessAddress NOTIFY receiptChanged)
    Q_PROPERTY(QString businessPhone READ businessPhone NOTIFY receiptChanged)
    Q_PROPERTY(QString invoiceNumber READ invoiceNumber NOTIFY receiptChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY receiptChanged)
    Q_PROPERTY(QString tinLine READ tinLine NOTIFY receiptChanged)
    Q_PROPERTY(QString vatLine READ vatLine NOTIFY receiptChanged)
    Q_PROPERTY(QString customerLine READ customerLine NOTIFY receiptChanged)
    Q_PROPERTY(QAbstractListModel* lines READ lines CONSTANT)
    Q_PROPERTY(QString subtotalText READ subtotalText NOTIFY receiptChanged)
    Q_PROPERTY(QString discountText READ discountText NOTIFY receiptChanged)
    Q_PROPERTY(bool taxShown READ taxShown NOTIFY receiptChanged)
    Q_PROPERTY(QString taxableText READ taxableText NOTIFY receiptChanged)
    Q_PROPERTY(QAbstractListModel* taxRows READ taxRows CONSTANT)
    Q_PROPERTY(QString exemptText READ exemptText NOTIFY receiptChanged)
    Q_PROPERTY(QString totalTaxText READ totalTaxText NOTIFY receiptChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY receiptChanged)
    Q_PROPERTY(bool balanceShown READ balanceShown NOTIFY receiptChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY receiptChanged)
    Q_PROPERTY(QString paymentLine READ paymentLine NOTIFY receiptChanged)
    Q_PROPERTY(QString dateTimeLabel READ dateTimeLabel NOTIFY receiptChanged)

    Q_PROPERTY(bool cableButtonShown READ cableButtonShown NOTIFY buttonsChanged)
    Q_PROPERTY(QString cableButtonLabel READ cableButtonLabel CONSTANT)
    Q_PROPERTY(bool bluetoothButtonShown READ bluetoothButtonShown NOTIFY buttonsChanged)
    Q_PROPERTY(QString bluetoothButtonLabel READ bluetoothButtonLabel NOTIFY buttonsChanged)
    Q_PROPERTY(bool whatsAppShown READ whatsAppShown NOTIFY receiptChanged)
    Q_PROPERTY(QString whatsAppLabel READ whatsAppLabel CONSTANT)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY receiptChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(bool printing READ printing NOTIFY buttonsChanged)

    Q_PROPERTY(bool paperPreview READ paperPreview NOTIFY receiptChanged)
    Q_PROPERTY(int previewWidth READ previewWidth NOTIFY previewChanged)
    Q_PROPERTY(QVariant previewBlocks READ previewBlocks NOTIFY previewChanged)

public:
    explicit ReceiptViewModel(QObject* parent = nullptr); // the program's ReceiptsContext
    explicit ReceiptViewModel(ReceiptsContext* context, QObject* parent = nullptr);
    ~ReceiptViewModel() override;

    void classBegin() override;
    void componentComplete() override { }

    QString source() const { return m_source; }
    void setSource(const QString& source);
    QString saleId() const { return m_saleId; }
    void setSaleId(const QString& saleId);
    void setInput(const std::optional<ReceiptInput>& input);
    const std::optional<ReceiptInput>& input() const { return m_input; }

    // The document for a paper width; the card reads the same values.
    ReceiptDocument document(int paperWidthMm, ReceiptEnding ending, std::optional<LogoRaster> logo = {}) const;

    bool hasReceipt() const { return m_input.has_value(); }
    QUrl logoSource() const;
    QString businessName() const { return m_doc.businessName; }
    QString businessAddress() const { return m_doc.businessAddress.value_or(QString()); }
    QString businessPhone() const { return m_doc.businessPhone.value_or(QString()); }
    QString invoiceNumber() const { return hasReceipt() ? m_doc.invoiceNumber : QString(); }
    QString heading() const { return m_doc.heading.value_or(QString()); }
    QString tinLine() const;
    QString vatLine() const;
    QString customerLine() const;
    QAbstractListModel* lines() const;
    ReceiptRowsModel* lineRows() const { return m_lines; }
    QString subtotalText() const;
    QString discountText() const; // empty: no discount row
    bool taxShown() const { return m_doc.tax.has_value(); }
    QString taxableText() const;
    QAbstractListModel* taxRows() const;
    ReceiptRowsModel* taxRowRows() const { return m_taxRows; }
    QString exemptText() const; // empty: no exempt row
    QString totalTaxText() const;
    QString totalText() const;
    bool balanceShown() const { return m_doc.balanceOwing.has_value(); }
    QString balanceText() const;
    QString paymentLine() const { return hasReceipt() ? m_doc.paymentLine : QString(); }
    QString dateTimeLabel() const { return hasReceipt() ? m_doc.dateTimeLabel : QString(); }

    bool cableButtonShown() const;
    QString cableButtonLabel() const { return QStringLiteral("Print receipt"); }
    bool bluetoothButtonShown() const;
    QString bluetoothButtonLabel() const;
    bool whatsAppShown() const { return m_input && m_input->whatsApp; }
    QString whatsAppLabel() const { return QStringLiteral("Send on WhatsApp"); }
    QString secondaryLabel() const { return m_input ? m_input->secondaryLabel.value_or(QString()) : QString(); }
    QString note() const { return m_note; }
    bool printing() const { return m_printing; }

    bool paperPreview() const { return m_input && m_input->paperPreview; }
    int previewWidth() const { return m_previewWidth; }
    QVariant previewBlocks() const { return QVariant::fromValue(m_previewBlocks); }
    const PrintBlocks& previewBlockList() const { return m_previewBlocks; }

    // "Print receipt" on the cable target: raw bytes to the cable printer, or the
    // print dialog for the `computer` method and where direct printing is unavailable.
    Q_INVOKABLE void printCable();
    // The Bluetooth target's button.
    Q_INVOKABLE void printBluetooth();
    Q_INVOKABLE void sendWhatsApp();
    // The card's logo could not be loaded: it stays hidden until the logo changes.
    Q_INVOKABLE void logoFailed();

    // The link "Send on WhatsApp" opens.
    QString whatsAppUrl() const;

signals:
    void inputChanged();
    void receiptChanged();
    void logoChanged();
    void buttonsChanged();
    void noteChanged();
    void previewChanged();

private:
    void reload();
    void refreshDerived();
    void refreshPreview();
    void setNote(const QString& note);
    void setPrinting(bool printing);
    void printThroughDialog(const ReceiptInput& input);
    std::optional<ReceiptInput> checkoutInput() const;
    std::optional<ReceiptInput> storedSaleInput() const;

    ReceiptsContext* m_context;
    QString m_source;
    QString m_saleId;
    QDateTime m_openedAt;
    std::optional<ReceiptInput> m_input;
    ReceiptDocument m_doc;
    ReceiptRowsModel* m_lines;
    ReceiptRowsModel* m_taxRows;
    QString m_note;
    bool m_printing = false;

    int m_previewWidth = 0;
    ReceiptEnding m_previewEnding = ReceiptEnding::Cut;
    PrintBlocks m_previewBlocks;
    int m_previewLogoWidth = 0; // the width m_previewLogo was made for
    std::optional<LogoRaster> m_previewLogo;
    bool m_previewLogoAsked = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vq::receipts
