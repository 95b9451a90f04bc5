#pragma once

// The return and void panels of one sale, as the sale's detail in the sales history shows
// them. The screen sets `saleId`; everything the panels show (which form is open, the
// typed quantities and their messages, the refund preview, the button texts) lives here,
// so a test reads it without a window. The preview is the very refund computation the
// recorded return uses, so the cashier is never told a cent more or less than is given.

#include "Approval.h"
#include "Returns.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vq {
class AuthStore;
class LocalDatabase;
class Toasts;
} // namespace vq

namespace vq::returns {

// The sold items of the sale that still have something to come back, with what was typed.
class ReturnLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { ItemIdRole = Qt::UserRole + 1, NameRole, SoldTextRole, QuantityRole, ErrorRole };

    struct Row {
        QString itemId;
        QString name;
        Decimal sold;
        Decimal returnable;
        QString typed;
        QString error;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Row>& rows() const { return m_rows; }
    void setRows(QList<Row> rows);
    void setTyped(int row, const QString& text, const QString& error);
    void setErrors(const QStringList& errors);

private:
    QList<Row> m_rows;
};

class SaleUndo : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString saleId READ saleId WRITE setSaleId NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString saleNumber READ saleNumber NOTIFY changed)

    // Return
    Q_PROPERTY(bool canStartReturn READ canStartReturn NOTIFY changed)
    Q_PROPERTY(bool returnFormOpen READ returnFormOpen NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* returnLines READ returnLines CONSTANT)
    Q_PROPERTY(QString returnReason READ returnReason NOTIFY changed)
    Q_PROPERTY(QString returnReasonError READ returnReasonError NOTIFY changed)
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    Q_PROPERTY(QString returnButtonText READ returnButtonText NOTIFY changed)
    Q_PROPERTY(bool canRecordReturn READ canRecordReturn NOTIFY changed)
    Q_PROPERTY(bool returnNeedsApproval READ returnNeedsApproval NOTIFY changed)

    // Void
    Q_PROPERTY(bool voidBlocked READ voidBlocked NOTIFY changed)
    Q_PROPERTY(bool voidFormOpen READ voidFormOpen NOTIFY changed)
    Q_PROPERTY(QString voidIntro READ voidIntro NOTIFY changed)
    Q_PROPERTY(QString voidReason READ voidReason NOTIFY changed)
    Q_PROPERTY(QString voidReasonError READ voidReasonError NOTIFY changed)
    Q_PROPERTY(QString voidButtonText READ voidButtonText NOTIFY changed)
    Q_PROPERTY(bool canVoid READ canVoid NOTIFY changed)
    Q_PROPERTY(bool voidNeedsApproval READ voidNeedsApproval NOTIFY changed)

    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // Who asks, for the manager approval panel; a cloud shop's approvals are signed.
    Q_PROPERTY(QString businessId READ businessId NOTIFY changed)
    Q_PROPERTY(QString userId READ userId NOTIFY changed)
    Q_PROPERTY(bool approvalsSigned READ approvalsSigned NOTIFY changed)

public:
    // What the panels work with; set once by the program (ReturnsContext) or a test.
    struct Services {
        LocalDatabase* database = nullptr;
        AuthStore* auth = nullptr;
        Toasts* toasts = nullptr;
        std::function<void(const till::SaleActivity&)> recordActivity;
        std::function<QDateTime()> clock;
    };
    static void setServices(Services services);

    explicit SaleUndo(QObject* parent = nullptr);

    QString businessId() const;
    QString userId() const;
    bool approvalsSigned() const;

    QString saleId() const { return m_saleId; }
    void setSaleId(const QString& saleId);
    bool shown() const;
    QString saleNumber() const;

    bool canStartReturn() const;
    bool returnFormOpen() const { return m_returnFormOpen; }
    QAbstractListModel* returnLines() { return &m_lines; }
    QString returnReason() const { return m_returnReason; }
    QString returnReasonError() const;
    QString previewText() const { return m_previewText; }
    QString returnButtonText() const;
    bool canRecordReturn() const;
    bool returnNeedsApproval() const;

    bool voidBlocked() const;
    bool voidFormOpen() const { return m_voidFormOpen; }
    QString voidIntro() const;
    QString voidReason() const { return m_voidReason; }
    QString voidReasonError() const;
    QString voidButtonText() const;
    bool canVoid() const;
    bool voidNeedsApproval() const;

    bool saving() const { return m_saving; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void openReturnForm();
    Q_INVOKABLE void openVoidForm();
    Q_INVOKABLE void closeForms();
    Q_INVOKABLE void setQuantity(int row, const QString& text);
    Q_INVOKABLE void setReturnReason(const QString& text);
    Q_INVOKABLE void setVoidReason(const QString& text);
    // Records with the person's own right. Without it the panel asks a manager first and
    // calls the approved forms below with what the approval panel handed over.
    Q_INVOKABLE void recordReturn();
    Q_INVOKABLE void voidSale();
    void recordReturnApproved(const approval::Approver& approver);
    void voidSaleApproved(const approval::Approver& approver);
    // What the manager approval panel hands over (a QVariant holding an
    // approval::Approver): records the open form's return or void with it.
    Q_INVOKABLE void approvalGiven(const QVariant& approver);

signals:
    void changed();
    // A manager's approval is needed first; `title` heads the approval panel and the
    // approver must hold `permission`.
    void approvalNeeded(const QString& title, const QString& permission);
    void returnRecorded(const QString& creditNoteId);
    void saleVoided(const QString& saleId);

private:
    struct Who {
        QString businessId;
        QString userId;
        access::Access access;
        bool localShop = false;
    };
    std::optional<Who> who() const;
    void refreshPreview();
    QList<ReturnLineRequest> typedLines(bool* valid) const;
    void doReturn(const std::optional<approval::Approver>& approver);
    void doVoid(const std::optional<approval::Approver>& approver);
    Options options(const Who& who) const;

    QString m_saleId;
    std::optional<SaleOnDevice> m_sale;
    QHash<QString, Decimal> m_returnable;
    ReturnLinesModel m_lines;
    bool m_returnFormOpen = false;
    bool m_voidFormOpen = false;
    QString m_returnReason;
    bool m_returnReasonTouched = false;
    QString m_voidReason;
    bool m_voidReasonTouched = false;
    QString m_previewText;
    bool m_previewValid = false;
    bool m_saving = false;
};

} // namespace vq::returns
