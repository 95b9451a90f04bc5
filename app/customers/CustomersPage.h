#pragma once

// The Customers screen `app-customers`: the book of who owes what. The list with each
// balance and the total owed, a customer's statement with its running balance, the
// customer and payment forms, deleting a payment (after a confirmation), and the
// WhatsApp reminder and statement. A cloud shop's list and statement show the device's
// copy at once and then the service's where the device is not ahead (BookReads.h).

#include "BookRows.h"
#include "CustomersContext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QSet>

namespace vq::customers {

class CustomersPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The list.
    Q_PROPERTY(bool showingStatement READ showingStatement NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString listMessage READ listMessage NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* customers READ customers CONSTANT)
    Q_PROPERTY(QString totalOwed READ totalOwed NOTIFY changed)
    Q_PROPERTY(bool canManage READ canManage NOTIFY changed)
    // A read of the service's copy is under way (the list or the statement).
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // The customer form.
    Q_PROPERTY(bool formOpen READ formOpen NOTIFY changed)
    Q_PROPERTY(QString formTitle READ formTitle NOTIFY changed)
    Q_PROPERTY(QString formName READ formName WRITE setFormName NOTIFY changed)
    Q_PROPERTY(QString formPhone READ formPhone WRITE setFormPhone NOTIFY changed)
    Q_PROPERTY(QString formNote READ formNote WRITE setFormNote NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString phoneError READ phoneError NOTIFY changed)
    Q_PROPERTY(QString formNoteError READ formNoteError NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // The statement.
    Q_PROPERTY(QString partyName READ partyName NOTIFY changed)
    Q_PROPERTY(QString partyLine READ partyLine NOTIFY changed)
    Q_PROPERTY(QString partyBalance READ partyBalance NOTIFY changed)
    Q_PROPERTY(bool overpaid READ overpaid NOTIFY changed)
    Q_PROPERTY(QString remindedLine READ remindedLine NOTIFY changed)
    Q_PROPERTY(bool canRemindParty READ canRemindParty NOTIFY changed)
    Q_PROPERTY(bool canSendStatement READ canSendStatement NOTIFY changed)
    Q_PROPERTY(bool statementLoading READ statementLoading NOTIFY changed)
    Q_PROPERTY(QString statementNote READ statementNote NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* entries READ entries CONSTANT)
    // The payment form.
    Q_PROPERTY(bool paymentOpen READ paymentOpen NOTIFY changed)
    Q_PROPERTY(QString paymentAmount READ paymentAmount WRITE setPaymentAmount NOTIFY changed)
    Q_PROPERTY(QString paymentDate READ paymentDate WRITE setPaymentDate NOTIFY changed)
    Q_PROPERTY(int paymentMethodIndex READ paymentMethodIndex WRITE setPaymentMethodIndex NOTIFY changed)
    Q_PROPERTY(QStringList paymentMethods READ paymentMethods CONSTANT)
    Q_PROPERTY(QString paymentNote READ paymentNote WRITE setPaymentNote NOTIFY changed)
    Q_PROPERTY(QString amountError READ amountError NOTIFY changed)
    Q_PROPERTY(QString dateError READ dateError NOTIFY changed)
    Q_PROPERTY(QString paymentNoteError READ paymentNoteError NOTIFY changed)
    // Deleting a payment: the question, while it is asked.

public:
    explicit CustomersPage(QObject* parent = nullptr);
    CustomersPage(const CustomersEnv& env, QObject* parent = nullptr);
    ~CustomersPage() override;

    bool showingStatement() const { return m_partyId.has_value(); }
    bool loading() const { return m_loading; }
    QString listMessage() const;
    QString search() const { return m_search; }
    void setSearch(const QString& text);
    QAbstractListModel* customers() { return &m_rows; }
    const CustomerRows& customerRows() const { return m_rows; }
    QString totalOwed() const;
    bool canManage() const;
    bool refreshing() const { return m_listAsked || m_statementAsked; }
    // Reads the list again: the device's at once, then the service's.
    Q_INVOKABLE void reload();

    bool formOpen() const { return m_formOpen; }
    QString formTitle() const;
    QString formName() const { return m_formName; }
    void setFormName(const QString& text);
    QString formPhone() const { return m_formPhone; }
    void setFormPhone(const QString& text);
    QString formNote() const { return m_formNote; }
    void setFormNote(const QString& text);
    QString nameError() const;
    QString phoneError() const;
    QString formNoteError() const;
    QString saveLabel() const;
    bool saving() const { return m_saving; }
    Q_INVOKABLE void openNewCustomer();
    // "Edit" on the statement: the form holds the shown customer.
    Q_INVOKABLE void editCustomer();
    Q_INVOKABLE void closeForm();
    Q_INVOKABLE bool saveCustomer();

    Q_INVOKABLE void openCustomer(const QString& id);
    Q_INVOKABLE void backToList();
    QString partyName() const;
    QString partyLine() const;
    QString partyBalance() const;
    bool overpaid() const;
    QString remindedLine() const;
    bool canRemindParty() const;
    bool canSendStatement() const;
    bool statementLoading() const { return m_statementLoading; }
    QString statementNote() const;
    QAbstractListModel* entries() { return &m_entries; }
    const EntryRows& entryRows() const { return m_entries; }

    bool paymentOpen() const { return m_paymentOpen; }
    QString paymentAmount() const { return m_paymentAmount; }
    void setPaymentAmount(const QString& text);
    QString paymentDate() const { return m_paymentDate; }
    void setPaymentDate(const QString& text);
    int paymentMethodIndex() const { return m_paymentMethodIndex; }
    void setPaymentMethodIndex(int index);
    QStringList paymentMethods() const;
    QString paymentNote() const { return m_paymentNote; }
    void setPaymentNote(const QString& text);
    QString amountError() const;
    QString dateError() const;
    QString paymentNoteError() const;
    Q_INVOKABLE void openPayment();
    Q_INVOKABLE void closePayment();
    Q_INVOKABLE bool savePayment();

    // Deletes at once: the statement shows the change straight away, and a payment
    // deleted by mistake is recorded again from the same form.
    Q_INVOKABLE bool deletePayment(const QString& paymentId);

    // Opens WhatsApp with a reminder to a listed customer, or to the shown one.
    Q_INVOKABLE void remind(const QString& customerId);
    Q_INVOKABLE void remindParty();
    Q_INVOKABLE void sendStatement();

    // The shown records, for tests.
    const QList<QJsonObject>& shownCustomers() const { return m_customers; }
    const QJsonArray& shownEntries() const { return m_statementEntries; }

signals:
    void changed();

private:
    std::optional<QString> businessId() const;
    bool readsTheService() const;
    void showList(QList<QJsonObject> customers);
    void refreshRows();
    void loadStatement();
    void showStatement(const QJsonObject& party, const QJsonArray& entries);
    std::optional<QJsonObject> listedCustomer(const QString& id) const;
    QHash<QString, QString> remindedTimes() const;
    void markReminded(const QString& customerId);
    void openWhatsApp(const QString& text, const QString& phone);
    void toastError(const QString& text);
    void toastSuccess(const QString& text);
    QString storageKey() const;

    CustomersEnv m_env;
    CustomerRows m_rows;
    EntryRows m_entries;
    QList<QJsonObject> m_customers;
    QString m_search;
    bool m_loading = false;
    bool m_listShown = false;
    bool m_listAsked = false;
    int m_listSequence = 0;

    bool m_formOpen = false;
    std::optional<QString> m_editingId;
    QString m_formName;
    QString m_formPhone;
    QString m_formNote;
    bool m_formTried = false;
    bool m_saving = false;

    std::optional<QString> m_partyId;
    QJsonObject m_party;
    QJsonArray m_statementEntries;
    bool m_statementLoading = false;
    bool m_statementShown = false;
    bool m_statementAsked = false;
    int m_statementSequence = 0;

    bool m_paymentOpen = false;
    QString m_paymentAmount;
    QString m_paymentDate;
    int m_paymentMethodIndex = 0;
    QString m_paymentNote;
    bool m_paymentTried = false;

};

} // namespace vq::customers
