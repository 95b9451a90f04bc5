/*
 * Feeds the QML receipt card: it picks the receipt for the view's source, rebuilds the card values
 * and the paper preview, and runs the print and share actions. reload() gets a ReceiptInput from
 * the till's last sale, the test receipt or a stored sale. setInput() then stores it and
 * refreshDerived() rebuilds the 80 mm document that every card property reads. Context signals
 * re-run reload or refreshPreview. Print actions copy the input, wait a bounded time for the logo
 * raster, then lay out and send bytes. Weak copies of m_alive let late answers detect that the
 * view is gone.
 */
#include "ReceiptViewModel.h"

#include "AuthStore.h"
#include "BluetoothPrinter.h"
#include "Cart.h"
#include "CheckoutStore.h"
#include "EscPos.h"
#include "Links.h"
#include "LocalDatabase.h"
#include "PrintSettings.h"
#include "Product.h"
#include "ReceiptLayout.h"
#include "ReceiptLogo.h"
#include "ReceiptMoney.h"
#include "ReceiptPrinter.h"
#include "ReceiptsContext.h"
#include "Toasts.h"

#include <QJsonArray>
#include <QPointer>

namespace vq::receipts {

void ReceiptRowsModel::setRows(const QList<Row>& rows)
{
    // Equal rows cause no reset, so a reload that changes nothing leaves the QML list and its
    // delegates untouched.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int ReceiptRowsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReceiptRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case LabelRole:
        return row.label;
    case AmountRole:
        return row.amount;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReceiptRowsModel::roleNames() const
{
    return { { LabelRole, "label" }, { AmountRole, "amount" } };
}

ReceiptViewModel::ReceiptViewModel(QObject* parent)
    : ReceiptViewModel(ReceiptsContext::instance(), parent)
{
}

ReceiptViewModel::ReceiptViewModel(ReceiptsContext* context, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_openedAt(QDateTime::currentDateTimeUtc())
    , m_lines(new ReceiptRowsModel(this))
    , m_taxRows(new ReceiptRowsModel(this))
{
    // Without a context, no signals are connected and every method that needs the context returns
    // early or shows nothing.
    if (!m_context)
        return;
    connect(m_context, &ReceiptsContext::checkoutChanged, this, [this] {
        if (m_source == u"checkout")
            reload();
    });
    connect(m_context, &ReceiptsContext::businessChanged, this, [this] {
        // The card shows the business as it is now; a stored sale is rebuilt with it.
        if (!m_source.isEmpty())
            reload();
    });
    // The print method and the paper widths decide which buttons show and how wide the preview is.
    connect(&m_context->settings(), &PrintSettings::changed, this, [this] {
        emit buttonsChanged();
        refreshPreview();
    });
    connect(&m_context->logo(), &ReceiptLogo::sourceChanged, this, [this] {
        emit logoChanged();
        // A new logo means a new picture on the paper too.
        m_previewLogoWidth = 0;
        // Clearing the width, the picture and the asked flag makes refreshPreview ask for a new
        // raster even when the width stays the same.
        m_previewLogo.reset();
        m_previewLogoAsked = false;
        refreshPreview();
    });
}

// The weak copies held by pending print and raster callbacks expire once this object and its
// shared pointer are destroyed; each callback checks this before touching the view.
ReceiptViewModel::~ReceiptViewModel()
{
    *m_alive = false;
}

void ReceiptViewModel::classBegin()
{
    // Runs when QML creates the view, before its properties are set, so the engine is handed over
    // before logoSource can be read.
    ReceiptsContext::ensureLogoProvider(qmlEngine(this));
}

void ReceiptViewModel::setSource(const QString& source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit inputChanged();
    reload();
}

void ReceiptViewModel::setSaleId(const QString& saleId)
{
    if (saleId == m_saleId)
        return;
    m_saleId = saleId;
    emit inputChanged();
    // Checkout and test receipts do not use saleId, so a change there does not reload them.
    if (m_source != u"checkout" && m_source != u"test")
        reload();
}

void ReceiptViewModel::reload()
{
    if (!m_context)
        return;
    if (m_source == u"checkout") {
        const std::optional<ReceiptInput> next = checkoutInput();
        // The same sale stays as it is: a note about its printing must not vanish when
        // the till changes for another reason.
        if (next && m_input && next->saleId == m_input->saleId && next->business.id == m_input->business.id
            && next->balanceOwing == m_input->balanceOwing)
            return;
        // A null result clears the card, for example after "New sale" empties the last completed
        // sale.
        setInput(next);
    } else if (m_source == u"test") {
        const QJsonObject business = m_context->businessJson();
        setInput(
            business.isEmpty() ? std::nullopt : std::optional<ReceiptInput>(testReceiptInput(business, m_openedAt)));
    } else if (!m_source.isEmpty()) {
        setInput(storedSaleInput());
    }
}

std::optional<ReceiptInput> ReceiptViewModel::checkoutInput() const
{
    const till::CheckoutStore* checkout = m_context->checkout();
    // Without a completed sale the checkout source has no receipt.
    if (!checkout || !checkout->state().lastCompletedSale)
        return std::nullopt;
    const till::CartState& state = checkout->state();
    const QJsonObject& sale = state.lastCompletedSale->sale;

    // The lines as the cart held them when the sale completed, each total worked out
    // under the cart's discount mode.
    QList<ReceiptLine> lines;
    for (const till::CartLine& line : state.lastCompletedLines) {
        lines.append({ line.productId, line.name, catalogue::quantityText(line.quantity),
            catalogue::moneyText(till::lineDisplayTotal(line, state.lastCompletedDiscountMode)),
            till::isBulkPriced(line) });
    }

    std::optional<QJsonObject> customer;
    const QString customerId = sale.value(u"customerId").toString();
    const QString businessId = sale.value(u"businessId").toString();
    // No customer id or no database means no customer record, and the receipt is built without
    // one.
    if (!customerId.isEmpty() && m_context->database()) {
        try {
            customer = m_context->database()->forBusiness(businessId).get(Table::Customers, customerId);
        } catch (const std::exception& e) {
            // The receipt shows without the balance rather than not at all.
            qWarning(
                "The customer of sale %s could not be read: %s", qPrintable(sale.value(u"id").toString()), e.what());
        }
    }
    return checkoutReceiptInput(sale, lines, m_context->businessJson(), customer ? &*customer : nullptr);
}

std::optional<ReceiptInput> ReceiptViewModel::storedSaleInput() const
{
    LocalDatabase* db = m_context->database();
    const std::optional<ReceiptBusiness> business = m_context->business();
    if (!db || !business || m_saleId.isEmpty())
        return std::nullopt;
    // "history" and any other unrecognized source fall back to the sales history screen.
    StoredSaleScreen screen = StoredSaleScreen::SalesHistory;
    if (m_source == u"shift")
        screen = StoredSaleScreen::ShiftSales;
    else if (m_source == u"worker")
        screen = StoredSaleScreen::WorkerTransactions;
    try {
        const auto shop = db->forBusiness(business->id);
        const std::optional<QJsonObject> sale = shop.get(Table::Sales, m_saleId);
        if (!sale)
            return std::nullopt;
        // A sold item stores no name of its own: the product's current name wins, and the
        // name an item carries (credit notes, the cloud's copies) stands in when the
        // product is gone.
        QJsonArray items;
        // Each item is a copy, so the inserted name changes only the receipt's data and not the
        // stored row.
        for (QJsonObject item : shop.where(Table::SaleItems, u"saleId", m_saleId)) {
            const auto product = shop.get(Table::Products, item.value(u"productId"));
            const QString current = product ? product->value(u"name").toString() : QString();
            if (!current.isEmpty())
                item.insert(u"productName", current);
            items.append(item);
        }
        return storedSaleReceiptInput(*sale, items, m_context->businessJson(), screen);
    } catch (const std::exception& e) {
        qWarning("Sale %s could not be read for its receipt: %s", qPrintable(m_saleId), e.what());
        return std::nullopt;
    }
}

void ReceiptViewModel::setInput(const std::optional<ReceiptInput>& input)
{
    // Loading no sale, or moving from no sale to one, also counts as another sale, so the note is
    // cleared. The same saleId keeps the note.
    const bool otherSale = !input || !m_input || input->saleId != m_input->saleId;
    m_input = input;
    if (otherSale)
        setNote({});
    refreshDerived();
}

ReceiptDocument ReceiptViewModel::document(int paperWidthMm, ReceiptEnding ending, std::optional<LogoRaster> logo) const
{
    if (!m_input)
        return {};
    return buildReceiptDocument(*m_input, paperWidthMm, ending, std::move(logo));
}

void ReceiptViewModel::refreshDerived()
{
    // The card always reads an 80 mm document that ends with a cut. The printed widths are built
    // separately in the print methods and the preview.
    m_doc = m_input ? document(80, ReceiptEnding::Cut) : ReceiptDocument {};
    QList<ReceiptRowsModel::Row> lines;
    for (const ReceiptLine& line : m_doc.lines)
        lines.append({ line.name + QStringLiteral(" \u00D7 ") + line.quantity, displayMoney(line.total) });
    m_lines->setRows(lines);
    QList<ReceiptRowsModel::Row> taxes;
    if (m_doc.tax) {
        for (const ReceiptTaxRow& row : m_doc.tax->rows)
            taxes.append({ row.label, displayMoney(row.amount) });
    }
    m_taxRows->setRows(taxes);
    emit receiptChanged();
    emit buttonsChanged();
    emit logoChanged();
    refreshPreview();
}

QUrl ReceiptViewModel::logoSource() const
{
    if (!m_context || !m_input)
        return {};
    const std::optional<LogoSource> source = m_context->logo().source();
    if (!source)
        return {};
    if (source->kind == LogoSource::Kind::Url) {
        const QUrl url(source->location);
        // A relative or malformed address gives an empty URL, so the card shows no logo.
        return url.isValid() && !url.isRelative() ? url : QUrl();
    }
    // Stored pictures go through the image provider; the key travels in base64 so
    // that no character of it is read as part of the address.
    const QByteArray id
        = source->location.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://receiptlogo/") + QString::fromLatin1(id));
}

QString ReceiptViewModel::tinLine() const
{
    return m_doc.tax && m_doc.tax->tin ? QStringLiteral("TIN ") + *m_doc.tax->tin : QString();
}

QString ReceiptViewModel::vatLine() const
{
    return m_doc.tax && m_doc.tax->vatRegistrationNumber
        ? QStringLiteral("VAT reg. ") + *m_doc.tax->vatRegistrationNumber
        : QString();
}

QString ReceiptViewModel::customerLine() const
{
    return m_doc.customerName ? QStringLiteral("Customer: ") + *m_doc.customerName : QString();
}

QAbstractListModel* ReceiptViewModel::lines() const
{
    return m_lines;
}

QAbstractListModel* ReceiptViewModel::taxRows() const
{
    return m_taxRows;
}

QString ReceiptViewModel::subtotalText() const
{
    return hasReceipt() ? displayMoney(m_doc.subtotal) : QString();
}

QString ReceiptViewModel::discountText() const
{
    // A discount row appears only when the amount parses and is above zero; it is shown with a
    // leading U+2212 minus sign.
    return hasReceipt() && isAboveZero(m_doc.discount) ? QChar(0x2212) + displayMoney(m_doc.discount) : QString();
}

QString ReceiptViewModel::taxableText() const
{
    return m_doc.tax ? displayMoney(m_doc.tax->base) : QString();
}

QString ReceiptViewModel::exemptText() const
{
    return m_doc.tax && isAboveZero(m_doc.tax->exemptTotal) ? displayMoney(m_doc.tax->exemptTotal) : QString();
}

QString ReceiptViewModel::totalTaxText() const
{
    return m_doc.tax ? displayMoney(m_doc.tax->total) : QString();
}

QString ReceiptViewModel::totalText() const
{
    return hasReceipt() ? displayMoney(m_doc.total) : QString();
}

QString ReceiptViewModel::balanceText() const
{
    return m_doc.balanceOwing ? displayMoney(*m_doc.balanceOwing) : QString();
}

bool ReceiptViewModel::cableButtonShown() const
{
    return m_context && m_input && m_context->targets().cable;
}

bool ReceiptViewModel::bluetoothButtonShown() const
{
    return m_context && m_input && m_context->targets().bluetooth;
}

QString ReceiptViewModel::bluetoothButtonLabel() const
{
    const bool cableToo = m_context && m_context->targets().cable;
    // The label names Bluetooth only when a cable button can sit beside it.
    return cableToo ? QStringLiteral("Print by Bluetooth") : QStringLiteral("Print receipt");
}

void ReceiptViewModel::setNote(const QString& note)
{
    if (note == m_note)
        return;
    m_note = note;
    emit noteChanged();
}

void ReceiptViewModel::setPrinting(bool printing)
{
    if (printing == m_printing)
        return;
    m_printing = printing;
    emit buttonsChanged();
}

void ReceiptViewModel::printCable()
{
    // While printing is true a second press does nothing, so one receipt cannot be sent twice at
    // once.
    if (!m_context || !m_input || m_printing)
        return;
    setNote({});
    // The input is copied so that a reload during the wait cannot change the receipt being
    // printed.
    const ReceiptInput input = *m_input;
    ReceiptsContext* context = m_context;
    // The computer method, or no usable cable transport, sends the receipt to the dialog without
    // waiting for bytes.
    if (context->settings().method() == PrintMethod::Computer || !context->cablePrinter().isSupported()) {
        printThroughDialog(input);
        return;
    }
    setPrinting(true);
    const int width = context->settings().paperWidth();
    std::weak_ptr<bool> alive = m_alive;
    context->logo().rasterWithin(width, ReceiptLogo::kPrintWaitMs, [=, this](std::optional<LogoRaster> logo) {
        if (alive.expired())
            return;
        const QByteArray bytes
            = encodeEscPos(layoutReceipt(buildReceiptDocument(input, width, ReceiptEnding::Cut, std::move(logo))));
        context->cablePrinter().print(bytes, [=, this](const PrintResult& result) {
            const CablePrintFollowUp follow = cablePrintFollowUp(result);
            // The printer belongs to an installed driver: every later receipt goes
            // through the dialog, whether or not this view is still open.
            if (follow.switchToComputerMethod)
                context->settings().setMethod(PrintMethod::Computer);
            if (!follow.errorToast.isEmpty())
                context->toasts().error(follow.errorToast);
            // The method switch and the toast above happen even after the view is destroyed; the
            // remaining steps touch this and run only while it lives.
            if (alive.expired())
                return;
            setPrinting(false);
            if (!follow.note.isEmpty())
                setNote(follow.note);
            // An unavailable direct printer falls back to the dialog with the same copied input.
            if (follow.openPrintDialog)
                printThroughDialog(input);
        });
    });
}

void ReceiptViewModel::printThroughDialog(const ReceiptInput& input)
{
    setPrinting(true);
    ReceiptsContext* context = m_context;
    std::weak_ptr<bool> alive = m_alive;
    // The dialog prints the card on a roll at most 80 mm wide.
    context->logo().rasterWithin(80, ReceiptLogo::kPrintWaitMs, [=, this](std::optional<LogoRaster> logo) {
        if (alive.expired())
            return;
        context->printDialog(buildReceiptDocument(input, 80, ReceiptEnding::Cut, std::move(logo)));
        // Checked again after printDialog returns, before this is touched.
        if (!alive.expired())
            setPrinting(false);
    });
}

void ReceiptViewModel::printBluetooth()
{
    if (!m_context || !m_input || m_printing)
        return;
    setNote({});
    setPrinting(true);
    const ReceiptInput input = *m_input;
    ReceiptsContext* context = m_context;
    // Bluetooth has its own paper width and ends with a tear rather than a cut.
    const int width = context->settings().bluetoothPaperWidth();
    std::weak_ptr<bool> alive = m_alive;
    context->logo().rasterWithin(width, ReceiptLogo::kPrintWaitMs, [=, this](std::optional<LogoRaster> logo) {
        if (alive.expired())
            return;
        const QByteArray bytes
            = encodeEscPos(layoutReceipt(buildReceiptDocument(input, width, ReceiptEnding::Tear, std::move(logo))));
        context->bluetoothPrinter().print(bytes, [=, this](const PrintResult& result) {
            const BluetoothPrintFollowUp follow = bluetoothPrintFollowUp(result);
            if (!follow.errorToast.isEmpty())
                context->toasts().error(follow.errorToast);
            if (alive.expired())
                return;
            setPrinting(false);
            if (!follow.note.isEmpty())
                setNote(follow.note);
        });
    });
}

QString ReceiptViewModel::whatsAppUrl() const
{
    if (!m_input)
        return {};
    // The message is built from the card's 80 mm document and sent to the input's customer phone.
    return whatsAppLink(whatsAppMessage(m_doc), m_input->customerPhone);
}

void ReceiptViewModel::sendWhatsApp()
{
    // Nothing opens for receipts whose input does not allow WhatsApp sharing.
    if (!m_context || !m_input || !m_input->whatsApp)
        return;
    m_context->links().open(whatsAppUrl());
}

void ReceiptViewModel::logoFailed()
{
    if (m_context)
        m_context->logo().markSourceBroken();
}

void ReceiptViewModel::refreshPreview()
{
    int width = 0;
    ReceiptEnding ending = ReceiptEnding::Cut;
    // The preview follows the printer that would print. Cable with the direct method uses its
    // width and a cut; otherwise Bluetooth uses its width and a tear. With neither target, or no
    // preview requested, the width stays 0 and the preview is emptied.
    if (m_context && m_input && m_input->paperPreview) {
        const PrintTargets targets = m_context->targets();
        const PrintSettings& settings = m_context->settings();
        if (targets.cable && settings.method() == PrintMethod::Direct) {
            width = settings.paperWidth();
        } else if (targets.bluetooth) {
            width = settings.bluetoothPaperWidth();
            ending = ReceiptEnding::Tear;
        }
    }
    const bool widthChanged = width != m_previewWidth;
    m_previewWidth = width;
    m_previewEnding = ending;

    if (width == 0) {
        m_previewBlocks.clear();
        emit previewChanged();
        return;
    }
    // A picture made for another width is dropped. A new raster is asked only when the width
    // changed or none was asked yet, so later refreshes do not send a second request while one for
    // this width is pending. A failed raster still records its width, so it is not asked again
    // until the logo or width changes.
    if (m_previewLogoWidth != width) {
        m_previewLogo.reset();
        if (widthChanged || !m_previewLogoAsked) {
            m_previewLogoAsked = true;
            std::weak_ptr<bool> alive = m_alive;
            // Changing from 58 to 80 mm asks for an 80 mm raster and lays out 80 mm without a
            // logo. When the answer arrives and 80 is still shown, the layout is redone with the
            // picture. If 58 came back first, the answer is ignored.
            m_context->logo().raster(width, [this, alive, width](std::optional<LogoRaster> logo) {
                // A picture made for a width that is no longer shown is dropped.
                if (alive.expired() || width != m_previewWidth)
                    return;
                m_previewLogoWidth = width;
                m_previewLogo = std::move(logo);
                m_previewBlocks = layoutReceipt(document(width, m_previewEnding, m_previewLogo));
                emit previewChanged();
            });
            // The raster may answer inside the call, and the callback has then already laid out
            // the blocks with the logo.
            if (m_previewLogoWidth == width) // answered at once
                return;
        }
    }
    m_previewBlocks
        = layoutReceipt(document(width, ending, m_previewLogoWidth == width ? m_previewLogo : std::nullopt));
    emit previewChanged();
}

} // namespace vq::receipts
