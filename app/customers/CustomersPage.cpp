/*
 * Screen model for the customer list, one customer's statement, the customer and payment forms,
 * and WhatsApp reminders. Each read shows the device's book first and, when the session reads the
 * service, asks the service too; sequence counters drop service answers that a later reload or
 * statement load has overtaken. Saves, payments and deletions go through the device book inside
 * runGuarded, then reload the list and the statement. Reminder times are kept per business in
 * key-value storage, as a JSON object from customer id to ISO time. State changes are announced
 * with changed().
 */
#include "CustomersPage.h"

#include "AuthStore.h"
#include "BookMessages.h"
#include "BookReads.h"
#include "CloudApi.h"
#include "CustomerBook.h"
#include "DateTime.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "ReceiptDocument.h"
#include "ScreenSlot.h"
#include "Session.h"
#include "Toasts.h"
#include "WaitingChanges.h"

#include <QDebug>
#include <QUrl>

namespace vq::customers {

namespace {

    // With no CustomersContext, the environment is empty: there is no session, so businessId()
    // answers nothing and the list shows empty.
    CustomersEnv programEnv()
    {
        CustomersContext* context = CustomersContext::instance();
        return context ? context->env() : CustomersEnv {};
    }

    // The order matters: the payment form's method index points into this array, and
    // paymentMethods() lists the labels in the same order.
    const char* const kMethods[] = { "cash", "momo", "card", "bank" };

    const QString kListFailed = QStringLiteral("Could not load your customers");
    const QString kStatementFailed = QStringLiteral("Could not load this statement");

    // Elements of the service's array that are not objects are skipped instead of failing the
    // whole list.
    QList<QJsonObject> objects(const QJsonArray& array)
    {
        QList<QJsonObject> out;
        out.reserve(array.size());
        for (const QJsonValue& value : array)
            if (value.isObject())
                out.append(value.toObject());
        return out;
    }

    QString phoneOf(const QJsonObject& customer)
    {
        return customer.value(u"phone").toString().trimmed();
    }

    // Answers an empty string when the stored time does not parse.
    QString reminderDate(const QString& iso)
    {
        const auto at = datetime::parseIso(iso);
        return at ? datetime::formatDate(*at) : QString();
    }

    // Digits alone, so "0245" finds "024 555 1234".
    QString digitsOf(const QString& text)
    {
        QString digits;
        for (const QChar c : text)
            if (c.isDigit())
                digits.append(c);
        return digits;
    }

} // namespace

// ---- the page ---------------------------------------------------------------------------

CustomersPage::CustomersPage(QObject* parent)
    : CustomersPage(programEnv(), parent)
{
}

CustomersPage::CustomersPage(const CustomersEnv& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    // The device's customers appear as soon as the page is built, before any service answer.
    reload();
}

CustomersPage::~CustomersPage() = default;

// A missing session or an empty business id counts as no business, so every write below refuses
// and reload() shows an empty list.
std::optional<QString> CustomersPage::businessId() const
{
    if (!m_env.auth || !m_env.auth->session())
        return std::nullopt;
    const QString id = m_env.auth->session()->businessId();
    return id.isEmpty() ? std::nullopt : std::optional(id);
}

bool CustomersPage::readsTheService() const
{
    // A local shop reads only its device; an offline session has no service to ask.
    const auto& session = m_env.auth ? m_env.auth->session() : std::nullopt;
    return m_env.api && session && !session->isLocalShop() && !session->isOffline();
}

bool CustomersPage::canManage() const
{
    return m_env.auth && m_env.auth->can(QStringLiteral("books.manage"));
}

void CustomersPage::toastError(const QString& text)
{
    if (m_env.toasts)
        m_env.toasts->error(text);
}

void CustomersPage::toastSuccess(const QString& text)
{
    if (m_env.toasts)
        m_env.toasts->success(text);
}

// ---- the list ---------------------------------------------------------------------------

void CustomersPage::reload()
{
    // Raising the counter first makes any answer still in flight for an earlier reload be ignored.
    const int sequence = ++m_listSequence;
    const auto business = businessId();
    if (!business) {
        showList({});
        return;
    }
    // Whether device rows are on screen decides what a failed or absent service read means: with
    // rows shown, the failure stays silent.
    bool deviceShown = false;
    if (m_env.database) {
        try {
            showList(customersOf(*m_env.database, *business));
            deviceShown = true;
        } catch (const std::exception& error) {
            qWarning().noquote() << "Reading the customers on this device failed:" << error.what();
        }
    }
    // Without the service, a failed device read is the only failure there is to report.
    if (!readsTheService()) {
        if (!deviceShown) {
            m_loading = false;
            toastError(kListFailed);
            emit changed();
        }
        return;
    }
    // The loading message shows only while nothing is on screen yet.
    m_loading = !deviceShown;
    m_listAsked = true;
    emit changed();
    m_env.api->get(QStringLiteral("/books/customers"), this, [this, sequence, business](const CloudResult& result) {
        // A later reload has started since this request, and its own answer is the one that
        // counts.
        if (sequence != m_listSequence)
            return;
        m_listAsked = false;
        emit changed();
        if (!result.ok() || !result.value.isArray()) {
            // What the device showed stands; only an empty screen says it failed.
            if (!m_listShown) {
                m_loading = false;
                toastError(kListFailed);
                emit changed();
            }
            return;
        }
        // With a database, the device's list and the service's list are merged, given the ids
        // whose changes still wait in the outbox so the merge can treat them apart.
        QList<QJsonObject> service = objects(result.value.toArray());
        try {
            if (m_env.database) {
                const QSet<QString> waiting = customersWithWaitingChanges(m_env.database->reader(), *business);
                showList(mergeCustomerLists(customersOf(*m_env.database, *business), service, waiting));
                return;
            }
        } catch (const std::exception& error) {
            qWarning().noquote() << "Reading the customers on this device failed:" << error.what();
        }
        // Reached without a database, or when reading it threw: the service's list alone is shown,
        // sorted by name.
        sortByName(service);
        showList(service);
    });
}

void CustomersPage::showList(QList<QJsonObject> customers)
{
    m_customers = std::move(customers);
    // Marked shown even when empty, which keeps a later service failure from toasting.
    m_listShown = true;
    m_loading = false;
    refreshRows();
}

void CustomersPage::refreshRows()
{
    const QHash<QString, QString> reminded = remindedTimes();
    const QString needle = m_search.trimmed();
    const QString needleDigits = digitsOf(needle);
    QList<CustomerRows::Row> rows;
    for (const QJsonObject& customer : m_customers) {
        const QString name = customer.value(u"name").toString();
        const QString phone = phoneOf(customer);
        // A row stays when the trimmed search is empty or found in the name (case ignored), or
        // when the search is digits only and found in the phone's digits. "55512" finds "024 555
        // 1234" (digits "0245551234"); "555 12" holds a space, so it is matched against names
        // only.
        if (!needle.isEmpty() && !name.contains(needle, Qt::CaseInsensitive)
            && !(needleDigits.size() == needle.size() && digitsOf(phone).contains(needleDigits)))
            continue;
        CustomerRows::Row row;
        row.id = customer.value(u"id").toString();
        row.name = name;
        row.phoneLine = phone.isEmpty() ? QStringLiteral("No phone number") : phone;
        if (reminded.contains(row.id))
            row.phoneLine += QStringLiteral(" · Reminded ") + reminderDate(reminded.value(row.id));
        const Decimal balance = balanceOf(customer);
        row.balance = formatMoney(balance);
        row.owes = balance.isPositive();
        // Reminding needs both the permission and canRemind's own test of this customer.
        row.canRemind = canManage() && canRemind(customer);
        rows.append(row);
    }
    m_rows.setRows(std::move(rows));
    emit changed();
}

QString CustomersPage::listMessage() const
{
    if (m_loading && !m_listShown)
        return QStringLiteral("Fetching your customers, please wait...");
    if (m_customers.isEmpty())
        return QStringLiteral("No customers yet. Add one here, or at checkout when you sell on credit.");
    // Reached only when customers exist but the search hides every one of them.
    if (m_rows.rowCount() == 0)
        return QStringLiteral("No customer's name or phone number has \"%1\" in it.").arg(m_search.trimmed());
    return {};
}

void CustomersPage::setSearch(const QString& text)
{
    // The same text skips rebuilding the rows.
    if (text == m_search)
        return;
    m_search = text;
    refreshRows();
}

// Sums every loaded customer regardless of the search, so an overpaid customer's negative balance
// lowers the total.
QString CustomersPage::totalOwed() const
{
    Decimal total;
    for (const QJsonObject& customer : m_customers)
        total = total + balanceOf(customer);
    return formatMoney(total);
}

// Searches only the loaded list; a customer not yet loaded answers nothing.
std::optional<QJsonObject> CustomersPage::listedCustomer(const QString& id) const
{
    for (const QJsonObject& customer : m_customers)
        if (customer.value(u"id").toString() == id)
            return customer;
    return std::nullopt;
}

// ---- the customer form ------------------------------------------------------------------

QString CustomersPage::formTitle() const
{
    return m_editingId ? QStringLiteral("Edit customer") : QStringLiteral("New customer");
}

void CustomersPage::setFormName(const QString& text)
{
    m_formName = text;
    emit changed();
}

void CustomersPage::setFormPhone(const QString& text)
{
    m_formPhone = text;
    emit changed();
}

void CustomersPage::setFormNote(const QString& text)
{
    m_formNote = text;
    emit changed();
}

QString CustomersPage::nameError() const
{
    // An empty name is only pointed out once they tried to save.
    if (!m_formTried && m_formName.isEmpty())
        return {};
    return nameProblem(m_formName).value_or(QString());
}

QString CustomersPage::phoneError() const
{
    return phoneProblem(m_formPhone, PhoneRule::Form).value_or(QString());
}

QString CustomersPage::formNoteError() const
{
    return noteProblem(m_formNote).value_or(QString());
}

QString CustomersPage::saveLabel() const
{
    return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save");
}

// An empty m_editingId makes the save create a new customer; opening this form closes the payment
// form.
void CustomersPage::openNewCustomer()
{
    if (!canManage())
        return;
    m_editingId.reset();
    m_formName.clear();
    m_formPhone.clear();
    m_formNote.clear();
    m_formTried = false;
    m_paymentOpen = false;
    m_formOpen = true;
    emit changed();
}

// Fills the form from the customer on the open statement; m_editingId then makes the save an edit
// of that customer.
void CustomersPage::editCustomer()
{
    if (!canManage() || !m_partyId)
        return;
    m_editingId = m_partyId;
    m_formName = m_party.value(u"name").toString();
    m_formPhone = phoneOf(m_party);
    m_formNote = m_party.value(u"note").toString();
    m_formTried = false;
    m_paymentOpen = false;
    m_formOpen = true;
    emit changed();
}

void CustomersPage::closeForm()
{
    m_formOpen = false;
    m_formTried = false;
    emit changed();
}

bool CustomersPage::saveCustomer()
{
    const auto business = businessId();
    // A closed form, a save already running, no permission or no business: nothing happens, and
    // false is answered.
    if (!m_formOpen || m_saving || !canManage() || !business)
        return false;
    // Set before the checks, so an empty name now shows its error.
    m_formTried = true;
    if (!nameError().isEmpty() || !phoneError().isEmpty() || !formNoteError().isEmpty()) {
        emit changed();
        return false;
    }
    if (!m_env.database) {
        toastError(QStringLiteral("Could not save this on this device. Try again."));
        return false;
    }
    m_saving = true;
    emit changed();
    const bool editing = m_editingId.has_value();
    QString savedName;
    // The book call runs inside runGuarded with the failure sentence; only a true answer closes
    // the form and reloads.
    const bool saved = runGuarded(m_env.toasts, QStringLiteral("Could not save this on this device. Try again."), [&] {
        BookOptions options;
        options.clock = m_env.clock;
        const QJsonObject customer = customers::saveCustomer(
            *m_env.database, *business, { m_editingId, m_formName, m_formPhone, m_formNote }, options);
        savedName = customer.value(u"name").toString();
    });
    // Cleared whether the save worked or failed, so the button can be pressed again.
    m_saving = false;
    if (saved) {
        toastSuccess(editing ? QStringLiteral("Saved") : QStringLiteral("%1 added").arg(savedName));
        m_formOpen = false;
        m_formTried = false;
        reload();
        // An open statement is reloaded too, since its party may be the customer just edited.
        if (m_partyId)
            loadStatement();
    }
    emit changed();
    return saved;
}

// ---- the statement ----------------------------------------------------------------------

void CustomersPage::openCustomer(const QString& id)
{
    if (id.isEmpty())
        return;
    m_partyId = id;
    // Until the statement loads, the list's copy of the customer, or a bare object holding only
    // the id, stands in as the party.
    m_party = listedCustomer(id).value_or(QJsonObject { { "id", id } });
    // The previous customer's entries are cleared so they never show under this one.
    m_statementEntries = {};
    m_entries.setRows({});
    m_statementShown = false;
    m_formOpen = false;
    m_paymentOpen = false;
    loadStatement();
}

void CustomersPage::backToList()
{
    m_partyId.reset();
    m_party = {};
    m_statementEntries = {};
    m_entries.setRows({});
    m_formOpen = false;
    m_paymentOpen = false;
    // Raising the sequence discards any statement answer still in flight.
    ++m_statementSequence;
    m_statementAsked = false;
    emit changed();
}

void CustomersPage::loadStatement()
{
    const auto business = businessId();
    if (!m_partyId || !business)
        return;
    const QString id = *m_partyId;
    // Each load gets a new sequence, so only the answer to the latest load is shown.
    const int sequence = ++m_statementSequence;
    bool deviceShown = false;
    if (m_env.database) {
        try {
            // A customer not on the device gives no statement here, and that counts as nothing
            // shown.
            if (const auto statement = statementOf(*m_env.database, *business, id)) {
                showStatement(statement->party, statement->entries);
                deviceShown = true;
            }
        } catch (const std::exception& error) {
            qWarning().noquote() << "Reading a statement on this device failed:" << error.what();
        }
    }
    if (!readsTheService()) {
        if (!deviceShown) {
            m_statementLoading = false;
            toastError(kStatementFailed);
            emit changed();
        }
        return;
    }
    m_statementLoading = !deviceShown;
    m_statementAsked = true;
    emit changed();
    // The id is percent-encoded so a character such as "/" stays inside one path segment.
    const QString path
        = QStringLiteral("/books/customers/%1/statement").arg(QString::fromLatin1(QUrl::toPercentEncoding(id)));
    m_env.api->get(path, this, [this, sequence, business, id](const CloudResult& result) {
        if (sequence != m_statementSequence)
            return;
        m_statementAsked = false;
        emit changed();
        const QJsonObject answer = result.value.toObject();
        // A failed call, or an answer without a party object, is a failure; it is toasted only
        // when nothing is on screen.
        if (!result.ok() || !answer.value(u"party").isObject()) {
            if (!m_statementShown) {
                m_statementLoading = false;
                toastError(kStatementFailed);
                emit changed();
            }
            return;
        }
        // While a change of theirs still waits to be sent, the service's statement is behind.
        if (m_statementShown && m_env.database) {
            try {
                if (customersWithWaitingChanges(m_env.database->reader(), *business).contains(id))
                    return;
            } catch (const std::exception& error) {
                qWarning().noquote() << "Reading the outbox failed:" << error.what();
                // When the outbox cannot be read, the device's statement stays rather than the
                // service's.
                return;
            }
        }
        // Also reached when the device had nothing to show, even while changes are waiting.
        showStatement(answer.value(u"party").toObject(), answer.value(u"entries").toArray());
    });
}

void CustomersPage::showStatement(const QJsonObject& party, const QJsonArray& entries)
{
    m_party = party;
    m_statementEntries = entries;
    m_statementShown = true;
    m_statementLoading = false;
    QList<EntryRows::Row> rows;
    rows.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        EntryRows::Row row;
        row.id = entry.value(u"id").toString();
        row.title = entryTitle(entry);
        row.when = entryWhen(entry);
        row.amount = entryAmount(entry);
        row.balanceAfter
            = formatMoney(Decimal::parse(QStringView(entry.value(u"balanceAfter").toString())).value_or(Decimal()));
        row.isPayment = entry.value(u"kind").toString() == u"payment";
        rows.append(row);
    }
    m_entries.setRows(std::move(rows));
    emit changed();
}

QString CustomersPage::partyName() const
{
    return m_party.value(u"name").toString();
}

QString CustomersPage::partyLine() const
{
    const QString phone = phoneOf(m_party);
    QString line = phone.isEmpty() ? QStringLiteral("No phone number") : phone;
    const QString note = m_party.value(u"note").toString().trimmed();
    if (!note.isEmpty())
        line += QStringLiteral(" · ") + note;
    return line;
}

QString CustomersPage::partyBalance() const
{
    return formatMoney(balanceOf(m_party));
}

bool CustomersPage::overpaid() const
{
    // The balance is what the customer owes and a payment lowers it, so a negative balance means
    // they paid more than they owed.
    return balanceOf(m_party).isNegative();
}

QString CustomersPage::remindedLine() const
{
    if (!m_partyId)
        return {};
    // Only reminders sent from this device are known.
    const QString at = remindedTimes().value(*m_partyId);
    return at.isEmpty() ? QString() : QStringLiteral("Reminded from this device on %1.").arg(reminderDate(at));
}

bool CustomersPage::canRemindParty() const
{
    return m_partyId && canManage() && canRemind(m_party);
}

bool CustomersPage::canSendStatement() const
{
    // A statement needs a phone to go to and at least one entry.
    return m_partyId && canManage() && !phoneOf(m_party).isEmpty() && !m_statementEntries.isEmpty();
}

QString CustomersPage::statementNote() const
{
    // The wait message shows only before any statement is on screen.
    if (m_statementLoading && !m_statementShown)
        return QStringLiteral("Fetching the statement, please wait...");
    if (m_statementShown && m_statementEntries.isEmpty())
        return QStringLiteral("Nothing owed or paid yet.");
    return {};
}

// ---- the payment form -------------------------------------------------------------------

QStringList CustomersPage::paymentMethods() const
{
    QStringList labels;
    // Labels follow kMethods' order, so an index chosen on screen maps straight back to a code.
    for (const char* method : kMethods)
        labels.append(paymentMethodLabel(QString::fromLatin1(method)));
    return labels;
}

void CustomersPage::setPaymentAmount(const QString& text)
{
    m_paymentAmount = text;
    emit changed();
}

void CustomersPage::setPaymentDate(const QString& text)
{
    m_paymentDate = text;
    emit changed();
}

void CustomersPage::setPaymentMethodIndex(int index)
{
    // Indices out of range are ignored, which keeps kMethods[m_paymentMethodIndex] in savePayment
    // within the array.
    if (index < 0 || index >= int(std::size(kMethods)))
        return;
    m_paymentMethodIndex = index;
    emit changed();
}

void CustomersPage::setPaymentNote(const QString& text)
{
    m_paymentNote = text;
    emit changed();
}

QString CustomersPage::amountError() const
{
    // An empty amount shows its error only after a save attempt.
    if (!m_paymentTried && m_paymentAmount.isEmpty())
        return {};
    return readPaymentAmount(m_paymentAmount).problem;
}

QString CustomersPage::dateError() const
{
    // The trimmed text must read as a local date key.
    return datetime::parseLocalDateKey(m_paymentDate.trimmed()) ? QString() : QStringLiteral("Pick the day they paid.");
}

QString CustomersPage::paymentNoteError() const
{
    return noteProblem(m_paymentNote).value_or(QString());
}

void CustomersPage::openPayment()
{
    if (!canManage() || !m_partyId)
        return;
    m_paymentAmount.clear();
    // Defaults to today in local time, taken from the environment's clock.
    m_paymentDate = datetime::localDateKey(m_env.clock().toLocalTime());
    m_paymentMethodIndex = 0;
    m_paymentNote.clear();
    m_paymentTried = false;
    m_formOpen = false;
    m_paymentOpen = true;
    emit changed();
}

void CustomersPage::closePayment()
{
    m_paymentOpen = false;
    m_paymentTried = false;
    emit changed();
}

bool CustomersPage::savePayment()
{
    const auto business = businessId();
    // Nothing happens when the form is closed, the permission is missing, no customer is open or
    // there is no business.
    if (!m_paymentOpen || !canManage() || !m_partyId || !business)
        return false;
    m_paymentTried = true;
    // The same checks that show under the fields decide here; any error stops the save and only
    // refreshes the screen.
    if (!amountError().isEmpty() || !dateError().isEmpty() || !paymentNoteError().isEmpty()) {
        emit changed();
        return false;
    }
    const QString failure = QStringLiteral("Could not record this payment. Try again.");
    if (!m_env.database) {
        toastError(failure);
        return false;
    }
    const bool saved = runGuarded(m_env.toasts, failure, [&] {
        BookOptions options;
        options.clock = m_env.clock;
        PaymentInput input;
        input.partyId = *m_partyId;
        // The amount goes as typed; recordPayment reads it again.
        input.amount = m_paymentAmount;
        input.paymentMethod = QString::fromLatin1(kMethods[m_paymentMethodIndex]);
        input.paidOn = m_paymentDate.trimmed();
        input.note = m_paymentNote;
        // With no branchId function, the payment is booked with no branch.
        input.branchId = m_env.branchId ? m_env.branchId() : std::nullopt;
        // businessId() answered a value, so auth and its session exist, and they are dereferenced
        // here.
        recordPayment(*m_env.database, *business, m_env.auth->session()->userId(), input, options);
    });
    if (saved) {
        toastSuccess(QStringLiteral("Payment recorded"));
        m_paymentOpen = false;
        m_paymentTried = false;
        reload();
        // A payment changes both the list's balance and the statement, so both reload.
        loadStatement();
    }
    emit changed();
    return saved;
}

// ---- deleting a payment -----------------------------------------------------------------

bool CustomersPage::deletePayment(const QString& paymentId)
{
    const auto business = businessId();
    // An empty id, a missing permission or no business refuses with false and nothing toasted.
    if (paymentId.isEmpty() || !canManage() || !business)
        return false;
    const QString failure = QStringLiteral("Could not delete this payment. Try again.");
    if (!m_env.database) {
        toastError(failure);
        emit changed();
        return false;
    }
    const bool deleted = runGuarded(m_env.toasts, failure, [&] {
        BookOptions options;
        options.clock = m_env.clock;
        // The book's answer, false for a payment already deleted, is not used; only runGuarded's
        // result decides the toast and the reloads.
        vq::customers::deletePayment(*m_env.database, *business, paymentId, options);
    });
    if (deleted) {
        toastSuccess(QStringLiteral("Payment deleted"));
        reload();
        loadStatement();
    }
    emit changed();
    return deleted;
}

// ---- WhatsApp ---------------------------------------------------------------------------

QString CustomersPage::storageKey() const
{
    // One key per business keeps the reminder times of different businesses on this device apart.
    return QStringLiteral("vendorquill.reminded.") + businessId().value_or(QString());
}

QHash<QString, QString> CustomersPage::remindedTimes() const
{
    QHash<QString, QString> times;
    if (!m_env.storage || !businessId())
        return times;
    // Stored values that are not strings are skipped.
    const QJsonObject kept = m_env.storage->getJson(storageKey()).value_or(QJsonObject());
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it.value().isString())
            times.insert(it.key(), it.value().toString());
    return times;
}

void CustomersPage::markReminded(const QString& customerId)
{
    if (!m_env.storage || !businessId())
        return;
    QJsonObject kept = m_env.storage->getJson(storageKey()).value_or(QJsonObject());
    // Replaces any earlier time for this customer with the clock's now, as ISO text.
    kept.insert(customerId, datetime::toIso(m_env.clock()));
    m_env.storage->setJson(storageKey(), kept);
}

void CustomersPage::openWhatsApp(const QString& text, const QString& phone)
{
    // Without openUrl nothing opens, yet the callers still record the reminder.
    if (m_env.openUrl)
        m_env.openUrl(receipts::whatsAppLink(text, phone));
}

namespace {
    Shop shopOf(const AuthStore* auth)
    {
        // Without a session, the shop's name and phone are left empty.
        if (!auth || !auth->session())
            return {};
        const Session& session = *auth->session();
        return { session.businessName(), session.business.value(u"phone").toString() };
    }
} // namespace

void CustomersPage::remind(const QString& customerId)
{
    // Only a customer in the loaded list can be reminded from a row.
    const auto customer = listedCustomer(customerId);
    if (!customer || !canManage() || !canRemind(*customer))
        return;
    openWhatsApp(reminderMessage(shopOf(m_env.auth), *customer), phoneOf(*customer));
    markReminded(customerId);
    // Refreshing the rows shows the new "Reminded" time in this customer's row.
    refreshRows();
}

void CustomersPage::remindParty()
{
    if (!canRemindParty())
        return;
    openWhatsApp(reminderMessage(shopOf(m_env.auth), m_party), phoneOf(m_party));
    markReminded(*m_partyId);
    // The list rows are refreshed so the new reminder time shows on return to the list.
    refreshRows();
}

void CustomersPage::sendStatement()
{
    if (!canSendStatement())
        return;
    // Sending a statement records no reminder time.
    openWhatsApp(statementMessage(shopOf(m_env.auth), m_party, m_statementEntries), phoneOf(m_party));
}

} // namespace vq::customers
