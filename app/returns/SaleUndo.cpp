/*
 * Holds the state behind one sale's return and void panels and carries out both actions through
 * the shared services. setSaleId or reload loads the sale and lists the items that still have
 * something to come back. Each typed change then goes through refreshPreview, which rebuilds the
 * per-line errors and the refund preview; the preview's validity gates canRecordReturn.
 * recordReturn and voidSale either act at once or emit approvalNeeded, after which approvalGiven
 * sends the approver to whichever form is open. Every instance shares one Services record, which
 * must be set before a panel is built for sign-in changes to reach it.
 */
#include "SaleUndo.h"

#include "AuthStore.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "Product.h"
#include "TillData.h"
#include "Toasts.h"
#include "UserError.h"

#include <QLoggingCategory>

namespace vq::returns {

Q_LOGGING_CATEGORY(lcUndo, "vq.returns.panels")

namespace {

    // There is one Services record for the whole process, shared by every SaleUndo. setServices
    // replaces it, and ReturnsContext's destructor empties it.
    SaleUndo::Services& services()
    {
        static SaleUndo::Services instance;
        return instance;
    }

    // A blank or whitespace-only name falls back to a generic phrase, so the credit preview still
    // reads as a sentence.
    QString customerNameOf(const QJsonObject& sale)
    {
        const QString name = sale.value(u"customerName").toString().trimmed();
        return name.isEmpty() ? QStringLiteral("the customer") : name;
    }

} // namespace

// --- lines ------------------------------------------------------------------------------

int ReturnLinesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReturnLinesModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows and unknown roles give an empty QVariant and never touch m_rows.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case ItemIdRole:
        return row.itemId;
    case NameRole:
        return row.name;
    case SoldTextRole:
        // Example: sold 5 with 3 returnable reads "Sold 5, up to 3 can come back", using each
        // Decimal's short form.
        return QStringLiteral("Sold %1, up to %2 can come back")
            .arg(row.sold.toShortString(), row.returnable.toShortString());
    case QuantityRole:
        return row.typed;
    case ErrorRole:
        return row.error;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReturnLinesModel::roleNames() const
{
    // QML delegates bind to these names, so they must match the Role enum one for one.
    return { { ItemIdRole, "itemId" }, { NameRole, "name" }, { SoldTextRole, "soldText" }, { QuantityRole, "quantity" },
        { ErrorRole, "error" } };
}

void ReturnLinesModel::setRows(QList<Row> rows)
{
    // This is a full reset, because reload can change every row and the row count at once.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ReturnLinesModel::setTyped(int row, const QString& text, const QString& error)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].typed = text;
    m_rows[row].error = error;
    // Only the two roles that changed are signalled, and only for this one row.
    emit dataChanged(index(row), index(row), { QuantityRole, ErrorRole });
}

void ReturnLinesModel::setErrors(const QStringList& errors)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        // QStringList::value returns an empty string past the end, so a shorter list clears the
        // errors of the remaining rows. Only rows whose error actually changes are signalled.
        const QString error = errors.value(i);
        if (m_rows[i].error != error) {
            m_rows[i].error = error;
            emit dataChanged(index(i), index(i), { ErrorRole });
        }
    }
}

// --- panels -----------------------------------------------------------------------------

void SaleUndo::setServices(Services given)
{
    services() = std::move(given);
}

SaleUndo::SaleUndo(QObject* parent)
    : QObject(parent)
    , m_lines(this)
{
    // The connection uses whatever auth store is set at construction. setServices must come first
    // for sign-in changes to re-emit changed here.
    if (services().auth)
        connect(services().auth, &AuthStore::changed, this, &SaleUndo::changed);
}

std::optional<SaleUndo::Who> SaleUndo::who() const
{
    const AuthStore* auth = services().auth;
    // No auth store or no session means no person. Callers then treat the action as needing
    // approval and refuse to save.
    if (!auth || !auth->session())
        return std::nullopt;
    const Session& session = *auth->session();
    return Who { session.businessId(), session.userId(), session.effectiveAccess(), session.isLocalShop() };
}

QString SaleUndo::businessId() const
{
    const auto person = who();
    return person ? person->businessId : QString();
}

QString SaleUndo::userId() const
{
    const auto person = who();
    return person ? person->userId : QString();
}

bool SaleUndo::approvalsSigned() const
{
    const auto person = who();
    // Signed approvals apply only to a signed-in person whose shop is not local. With no session
    // this is false.
    return person && !person->localShop;
}

void SaleUndo::setSaleId(const QString& saleId)
{
    // Setting the same id again does not reload, so the typed quantities survive.
    if (saleId == m_saleId)
        return;
    m_saleId = saleId;
    reload();
}

void SaleUndo::reload()
{
    // Opening a sale closes any open form and forgets what was typed for another.
    m_returnFormOpen = false;
    m_voidFormOpen = false;
    m_returnReason.clear();
    m_returnReasonTouched = false;
    m_voidReason.clear();
    m_voidReasonTouched = false;
    // Everything derived from the previous sale is dropped before loading. A failed load therefore
    // hides the panels instead of showing the old sale.
    m_sale.reset();
    m_returnable.clear();
    QList<ReturnLinesModel::Row> rows;
    const auto person = who();
    // Without a database, a person or an id, m_sale stays unset, so shown() is false and no rows
    // are listed.
    if (services().database && person && !m_saleId.isEmpty()) {
        try {
            m_sale = loadSale(*services().database, person->businessId, m_saleId);
            if (m_sale) {
                // Maps each sale item id to what can still come back after earlier returns on this
                // sale.
                m_returnable = returnableQuantities(m_sale->refundSale, m_sale->refundNotes);
                const auto shop = services().database->forBusiness(person->businessId);
                for (const QJsonObject& item : m_sale->items) {
                    const QString itemId = item.value(u"id").toString();
                    const Decimal left = m_returnable.value(itemId);
                    // Items with nothing positive left get no row. Example: sold 3 with 3 already
                    // returned leaves 0, so the item is skipped.
                    if (!left.isPositive())
                        continue;
                    QString name = item.value(u"productName").toString();
                    // The current catalogue name wins over the name stored on the sale, as long as
                    // the product still exists in this business.
                    if (const auto product = shop.get(Table::Products, item.value(u"productId").toString()))
                        name = product->value(u"name").toString();
                    // An unreadable sold quantity shows as a default Decimal. The typed text and
                    // the error start empty.
                    rows.append({ itemId, name.isEmpty() ? QStringLiteral("Item") : name,
                        catalogue::decimalFromJson(item.value(u"quantity")).value_or(Decimal()), left, {}, {} });
                }
            }
        } catch (const std::exception& error) {
            // A read failure is logged and the sale is dropped, so shown() turns false and the
            // panels hide.
            qCWarning(lcUndo) << "Could not read the sale for its panels:" << error.what();
            m_sale.reset();
        }
    }
    // With the new rows untyped, refreshPreview clears the preview and leaves m_previewValid
    // false.
    m_lines.setRows(rows);
    refreshPreview();
    emit changed();
}

bool SaleUndo::shown() const
{
    // A voided sale and a credit note get no panels at all.
    return m_sale && !m_sale->isVoided() && !m_sale->isCreditNote();
}

QString SaleUndo::saleNumber() const
{
    return m_sale ? till::invoiceNumber(m_saleId) : QString();
}

bool SaleUndo::canStartReturn() const
{
    // No rows means every item has already come back in full.
    return shown() && m_lines.rowCount() > 0;
}

QString SaleUndo::returnReasonError() const
{
    // The error stays hidden until the reason has been edited or a save was tried, so a fresh form
    // does not open on an error.
    if (!m_returnReasonTouched)
        return {};
    return reasonProblem(m_returnReason).value_or(QString());
}

QString SaleUndo::returnButtonText() const
{
    if (m_saving && m_returnFormOpen)
        return QStringLiteral("Recording…");
    return returnNeedsApproval() ? QStringLiteral("Ask a manager to approve") : QStringLiteral("Record the return");
}

bool SaleUndo::returnNeedsApproval() const
{
    const auto person = who();
    // No session counts as lacking the right, so the button offers a manager's approval instead.
    return !person || !access::can(&person->access, u"sales.return");
}

bool SaleUndo::canRecordReturn() const
{
    // m_previewValid is true only after a successful refund computation on valid lines. So this
    // also needs at least one non-zero quantity and none over its limit.
    return m_returnFormOpen && !m_saving && m_previewValid && !reasonProblem(m_returnReason);
}

bool SaleUndo::voidBlocked() const
{
    // A sale with any return cannot be voided. openVoidForm checks this through this method, and
    // canVoid checks it directly.
    return shown() && m_sale->hasReturns();
}

QString SaleUndo::voidIntro() const
{
    // For a sale paid on credit, the intro also mentions the customer's balance.
    if (m_sale && m_sale->sale.value(u"paymentMethod").toString() == u"credit")
        return QStringLiteral("Voiding puts the stock back, leaves the sale out of every report and takes it off the "
                              "customer's balance. It cannot be undone.");
    return QStringLiteral("Voiding puts the stock back and leaves the sale out of every report. It cannot be undone.");
}

QString SaleUndo::voidReasonError() const
{
    if (!m_voidReasonTouched)
        return {};
    return reasonProblem(m_voidReason).value_or(QString());
}

QString SaleUndo::voidButtonText() const
{
    if (m_saving && m_voidFormOpen)
        return QStringLiteral("Voiding…");
    return voidNeedsApproval() ? QStringLiteral("Ask a manager to approve") : QStringLiteral("Void sale");
}

bool SaleUndo::voidNeedsApproval() const
{
    const auto person = who();
    return !person || !access::can(&person->access, u"sales.void");
}

bool SaleUndo::canVoid() const
{
    return m_voidFormOpen && !m_saving && shown() && !voidBlocked() && !reasonProblem(m_voidReason);
}

void SaleUndo::openReturnForm()
{
    if (!canStartReturn())
        return;
    // Opening one form closes the other. At most one is ever open, which is how approvalGiven
    // knows which action an approval is for.
    m_voidFormOpen = false;
    m_returnFormOpen = true;
    emit changed();
}

void SaleUndo::openVoidForm()
{
    if (!shown() || voidBlocked())
        return;
    m_returnFormOpen = false;
    m_voidFormOpen = true;
    emit changed();
}

void SaleUndo::closeForms()
{
    m_returnFormOpen = false;
    m_voidFormOpen = false;
    emit changed();
}

void SaleUndo::setQuantity(int row, const QString& text)
{
    // Typing clears this row's error directly. refreshPreview then recomputes every row's error
    // and the preview.
    m_lines.setTyped(row, text, {});
    refreshPreview();
    emit changed();
}

void SaleUndo::setReturnReason(const QString& text)
{
    // Over-long text is cut to kMaxReasonLength rather than refused.
    m_returnReason = text.left(kMaxReasonLength);
    m_returnReasonTouched = true;
    emit changed();
}

void SaleUndo::setVoidReason(const QString& text)
{
    m_voidReason = text.left(kMaxReasonLength);
    m_voidReasonTouched = true;
    emit changed();
}

QList<ReturnLineRequest> SaleUndo::typedLines(bool* valid) const
{
    QList<ReturnLineRequest> lines;
    *valid = true;
    for (const ReturnLinesModel::Row& row : m_lines.rows()) {
        const QString typed = row.typed.trimmed();
        // Blank boxes and 0 are items that did not come back.
        if (typed.isEmpty())
            continue;
        const auto quantity = parseReturnQuantity(typed);
        if (!quantity) {
            *valid = false;
            continue;
        }
        if (quantity->isZero())
            continue;
        // A quantity over what remains makes the request invalid yet is still appended. Example:
        // with 3 left and "4" typed, the result holds a line of 4 and valid is false.
        if (*quantity > row.returnable)
            *valid = false;
        lines.append({ row.itemId, *quantity });
    }
    return lines;
}

void SaleUndo::refreshPreview()
{
    m_previewText.clear();
    m_previewValid = false;
    QStringList errors;
    // The per-row messages are rebuilt even when no sale is loaded. They follow the same
    // blank-or-zero, unreadable and over-limit rules as typedLines.
    for (const ReturnLinesModel::Row& row : m_lines.rows()) {
        const QString typed = row.typed.trimmed();
        const auto quantity = parseReturnQuantity(typed);
        if (typed.isEmpty() || (quantity && quantity->isZero()))
            errors.append(QString());
        else if (!quantity)
            errors.append(QStringLiteral("Type how many came back as a number."));
        else if (*quantity > row.returnable)
            errors.append(
                QStringLiteral("Only %1 of that item can still come back.").arg(row.returnable.toShortString()));
        else
            errors.append(QString());
    }
    m_lines.setErrors(errors);
    if (!m_sale)
        return;
    bool valid = false;
    const QList<ReturnLineRequest> lines = typedLines(&valid);
    if (!valid || lines.isEmpty())
        return;
    QList<RefundRequestLine> asked;
    for (const ReturnLineRequest& line : lines)
        asked.append({ line.saleItemId, line.quantity });
    // This is the same computation the recorded return uses. Any result other than a Refund leaves
    // the preview empty and invalid.
    const auto computed = computeRefund(m_sale->refundSale, m_sale->refundNotes, asked);
    const Refund* refund = std::get_if<Refund>(&computed);
    if (!refund)
        return;
    const QString amount = formatMoney(refund->refund);
    const QString method = m_sale->sale.value(u"paymentMethod").toString();
    // The wording follows the sale's payment method. Any value other than credit, momo or card,
    // including a missing one, gets the cash sentence.
    if (method == u"credit")
        m_previewText = QStringLiteral("%1 comes off %2's balance.").arg(amount, customerNameOf(m_sale->sale));
    else if (method == u"momo")
        m_previewText = QStringLiteral("Send %1 back by Mobile Money. The app records it as refunded.").arg(amount);
    else if (method == u"card")
        m_previewText = QStringLiteral("Refund %1 to the card. The app records it as refunded.").arg(amount);
    else
        m_previewText = QStringLiteral("Give %1 back from the drawer. It comes off this shift's cash.").arg(amount);
    m_previewValid = true;
}

Options SaleUndo::options(const Who& person) const
{
    // Carries the shop kind plus the activity hook and clock from the shared services. A hook or
    // clock that is unset is passed on unset.
    Options o;
    o.localShop = person.localShop;
    o.recordActivity = services().recordActivity;
    o.clock = services().clock;
    return o;
}

void SaleUndo::recordReturn()
{
    // Marking the reason as touched before the check makes its error appear when the button is
    // pressed with a blank reason.
    m_returnReasonTouched = true;
    if (!canRecordReturn()) {
        // changed is emitted even on refusal, so the newly shown errors reach the screen.
        emit changed();
        return;
    }
    if (returnNeedsApproval()) {
        // Nothing is saved yet. The approval panel calls approvalGiven, which comes back here
        // through recordReturnApproved.
        emit approvalNeeded(QStringLiteral("A manager's approval to take this return"), QStringLiteral("sales.return"));
        return;
    }
    doReturn(std::nullopt);
}

void SaleUndo::recordReturnApproved(const approval::Approver& approver)
{
    // The form may have changed while the manager approved, so the same checks run again.
    if (canRecordReturn())
        doReturn(approver);
}

void SaleUndo::doReturn(const std::optional<approval::Approver>& approver)
{
    const auto person = who();
    Toasts* toasts = services().toasts;
    const QString fallback = QStringLiteral("Could not record this return. Try again.");
    // This path is taken only without a session or a database. The cashier sees the generic error.
    if (!person || !services().database) {
        if (toasts)
            toasts->error(fallback);
        return;
    }
    bool valid = false;
    ReturnRequest request;
    request.actor = { person->businessId, person->userId, &person->access };
    request.saleId = m_saleId;
    // canRecordReturn has already required every typed line to be readable and within its limit.
    request.lines = typedLines(&valid);
    request.reason = m_returnReason;
    request.approver = approver;
    // Saving is set and announced before the database work. The button then reads "Recording…" and
    // canRecordReturn turns false, which blocks a second press.
    m_saving = true;
    emit changed();
    try {
        // The return is tied to the actor's open shift when there is one; otherwise shiftId stays
        // unset.
        if (const auto shift = till::openShiftOf(*services().database, person->businessId, person->userId))
            request.shiftId = shift->value(u"id").toString();
        const till::CompletedSale note = returnItems(*services().database, request, options(*person));
        m_saving = false;
        if (toasts)
            toasts->success(QStringLiteral("Return recorded. The stock is back on the shelf."));
        // reload closes the form and lists only what can still come back after this return.
        reload();
        emit returnRecorded(note.sale.value(u"id").toString());
    } catch (const UserError& error) {
        m_saving = false;
        if (toasts)
            toasts->error(error.sentence().isEmpty() ? fallback : error.sentence());
        emit changed();
    } catch (const std::exception& error) {
        m_saving = false;
        // Other failures are logged with their detail and shown only as the generic message.
        qCWarning(lcUndo) << "returnItems failed:" << error.what();
        if (toasts)
            toasts->error(fallback);
        emit changed();
    }
}

void SaleUndo::voidSale()
{
    m_voidReasonTouched = true;
    if (!canVoid()) {
        emit changed();
        return;
    }
    if (voidNeedsApproval()) {
        emit approvalNeeded(QStringLiteral("A manager's approval to void this sale"), QStringLiteral("sales.void"));
        return;
    }
    doVoid(std::nullopt);
}

void SaleUndo::voidSaleApproved(const approval::Approver& approver)
{
    if (canVoid())
        doVoid(approver);
}

void SaleUndo::approvalGiven(const QVariant& approver)
{
    // Only a QVariant holding exactly an approval::Approver is accepted. Anything else is logged
    // and ignored.
    if (approver.metaType() != QMetaType::fromType<approval::Approver>()) {
        qCWarning(lcUndo) << "An approval arrived without its approver";
        return;
    }
    const auto given = approver.value<approval::Approver>();
    // The open form decides which action the approval completes. With neither form open, nothing
    // happens.
    if (m_returnFormOpen)
        recordReturnApproved(given);
    else if (m_voidFormOpen)
        voidSaleApproved(given);
}

void SaleUndo::doVoid(const std::optional<approval::Approver>& approver)
{
    const auto person = who();
    Toasts* toasts = services().toasts;
    const QString fallback = QStringLiteral("Could not void this sale. Try again.");
    if (!person || !services().database) {
        if (toasts)
            toasts->error(fallback);
        return;
    }
    VoidRequest request;
    request.actor = { person->businessId, person->userId, &person->access };
    request.saleId = m_saleId;
    request.reason = m_voidReason;
    request.approver = approver;
    // As with returns, saving is announced before the database work, so the button reads
    // "Voiding…" and canVoid turns false.
    m_saving = true;
    emit changed();
    try {
        returns::voidSale(*services().database, request, options(*person));
        m_saving = false;
        if (toasts)
            toasts->success(QStringLiteral("Sale voided. Its stock is back on the shelf."));
        // The id is copied before reload, so saleVoided carries the sale that was just voided.
        const QString voided = m_saleId;
        reload();
        emit saleVoided(voided);
    } catch (const UserError& error) {
        m_saving = false;
        if (toasts)
            toasts->error(error.sentence().isEmpty() ? fallback : error.sentence());
        emit changed();
    } catch (const std::exception& error) {
        m_saving = false;
        qCWarning(lcUndo) << "voidSale failed:" << error.what();
        if (toasts)
            toasts->error(fallback);
        emit changed();
    }
}

} // namespace vq::returns
