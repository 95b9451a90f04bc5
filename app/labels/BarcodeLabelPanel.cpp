/*
 * Holds the product form's barcode, name, price and print choices for QML, and sends labels to
 * whichever printers the LabelPrinters value offers. Every setter emits the single changed signal,
 * so derived properties such as shown, label, printText and unsavedNote are re-read together.
 * printCable sends cut-ended ESC/POS bytes to the cable printer, or opens the print dialog when
 * the settings route it there or the printer is unavailable. printBluetooth sends tear-ended
 * bytes. m_printing refuses a second print until finish, and a weak pointer to m_alive makes late
 * callbacks do nothing once the panel is gone.
 */
#include "BarcodeLabelPanel.h"

#include "BluetoothPrinter.h"
#include "Decimal.h"
#include "EscPos.h"
#include "PrintSettings.h"
#include "ReceiptPrinter.h"
#include "ReceiptsContext.h"
#include "Toasts.h"

namespace vq::labels {

namespace {

    // The program's printers, as the receipt services know them at this moment.
    LabelPrinters programPrinters()
    {
        using receipts::ReceiptsContext;
        // Without a context the LabelPrinters defaults stand: a cable target through the dialog
        // but no callbacks, so printCable reaches printThroughDialog and returns there.
        LabelPrinters p;
        ReceiptsContext* context = ReceiptsContext::instance();
        if (!context)
            return p;
        const receipts::PrintTargets targets = context->targets();
        p.cableTarget = targets.cable;
        p.bluetoothTarget = targets.bluetooth;
        // The dialog is used when the settings choose the computer method or the cable printer
        // reports no support.
        p.cableThroughDialog = context->settings().method() == receipts::PrintMethod::Computer
            || !context->cablePrinter().isSupported();
        p.cablePaperWidth = context->settings().paperWidth();
        p.bluetoothPaperWidth = context->settings().bluetoothPaperWidth();
        // These lambdas look up the printer on the context at each print instead of holding it.
        p.cable = [context](const QByteArray& bytes, receipts::PrintCallback done) {
            context->cablePrinter().print(bytes, std::move(done));
        };
        p.bluetooth = [context](const QByteArray& bytes, receipts::PrintCallback done) {
            context->bluetoothPrinter().print(bytes, std::move(done));
        };
        p.dialog = printLabelsWithDialog;
        p.error = [context](const QString& message) { context->toasts().error(message); };
        return p;
    }

} // namespace

BarcodeLabelPanel::BarcodeLabelPanel(QObject* parent)
    : BarcodeLabelPanel(programPrinters(), parent)
{
}

BarcodeLabelPanel::BarcodeLabelPanel(LabelPrinters printers, QObject* parent)
    : QObject(parent)
    , m_printers(std::move(printers))
{
}

BarcodeLabelPanel::~BarcodeLabelPanel() = default;

void BarcodeLabelPanel::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit changed();
}

void BarcodeLabelPanel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit changed();
}

void BarcodeLabelPanel::setPrice(const QString& price)
{
    if (price == m_price)
        return;
    m_price = price;
    emit changed();
}

void BarcodeLabelPanel::setSavedCode(const QString& code)
{
    if (code == m_savedCode)
        return;
    m_savedCode = code;
    emit changed();
}

void BarcodeLabelPanel::setShowName(bool on)
{
    if (on == m_showName)
        return;
    m_showName = on;
    emit changed();
}

void BarcodeLabelPanel::setShowPrice(bool on)
{
    if (on == m_showPrice)
        return;
    m_showPrice = on;
    emit changed();
}

void BarcodeLabelPanel::setCopiesText(const QString& text)
{
    if (text == m_copiesText)
        return;
    m_copiesText = text;
    emit changed();
}

void BarcodeLabelPanel::setPaper(const QString& paper)
{
    // Any text other than "sheet", including an empty one, selects the roll.
    const PaperForm form = paper == u"sheet" ? PaperForm::Sheet : PaperForm::Roll;
    if (form == m_paper)
        return;
    m_paper = form;
    emit changed();
}

bool BarcodeLabelPanel::shown() const
{
    // The code is trimmed first, so surrounding spaces do not hide a valid EAN-13.
    return isValidEan13(m_code.trimmed());
}

Label BarcodeLabelPanel::label() const
{
    Label l;
    l.code = m_code.trimmed();
    // The name goes on the label only when its switch is on and it is not blank.
    if (m_showName && !m_name.trimmed().isEmpty())
        l.name = m_name.trimmed();
    if (m_showPrice) {
        const std::optional<Decimal> price = Decimal::parse(m_price.trimmed());
        // An unparseable or negative price is left off instead of raising an error.
        if (price && !price->isNegative())
            l.price = price->toFixed(2);
    }
    return l;
}

bool BarcodeLabelPanel::offersCable() const
{
    return m_printers.cableTarget;
}

bool BarcodeLabelPanel::offersBluetooth() const
{
    return m_printers.bluetoothTarget;
}

bool BarcodeLabelPanel::offersPaper() const
{
    // The paper choice only matters when cable printing goes through the dialog.
    return m_printers.cableTarget && m_printers.cableThroughDialog;
}

QString BarcodeLabelPanel::printText() const
{
    if (m_printing)
        return QStringLiteral("Printing…");
    const int n = copies();
    // For example, three copies give "Print 3 labels"; while a print runs the text shows progress
    // instead.
    return n == 1 ? QStringLiteral("Print label") : QStringLiteral("Print %1 labels").arg(n);
}

QString BarcodeLabelPanel::unsavedNote() const
{
    // The note shows whenever the trimmed code differs from the saved one, and is empty otherwise.
    return m_code.trimmed() != m_savedCode
        ? QStringLiteral("Save the product too. Until then the till does not know this barcode.")
        : QString();
}

void BarcodeLabelPanel::finish()
{
    m_printing = false;
    emit changed();
}

void BarcodeLabelPanel::printCable()
{
    if (m_printing || !shown())
        return;
    m_note.clear();
    // The dialog also takes over when no cable function was supplied.
    if (m_printers.cableThroughDialog || !m_printers.cable) {
        printThroughDialog();
        return;
    }
    m_printing = true;
    emit changed();
    const QByteArray bytes
        = receipts::encodeEscPos(labelBlocks(label(), m_printers.cablePaperWidth, Ending::Cut, copies()));
    // This weak copy expires when the panel is destroyed, so a result arriving afterwards returns
    // without touching this.
    std::weak_ptr<bool> alive = m_alive;
    m_printers.cable(bytes, [this, alive](const receipts::PrintResult& result) {
        if (alive.expired())
            return;
        // finish runs before the result is looked at, so the button is released in every outcome.
        finish();
        switch (result.kind()) {
        case receipts::PrintResult::Kind::Printed:
            return;
        case receipts::PrintResult::Kind::Unavailable:
            m_note = QStringLiteral(
                "The receipt printer could not be reached directly, so the print dialog opened instead.");
            // Falling back from the roll printer, the dialog is given the roll form.
            m_paper = PaperForm::Roll;
            emit changed();
            printThroughDialog();
            return;
        default:
            // Other kinds show the printer's own message when it failed with one, else a general
            // sentence.
            if (m_printers.error)
                m_printers.error(result.isFailed() && !result.message().isEmpty()
                        ? result.message()
                        : QStringLiteral("Could not print the labels. Check the printer is switched on and has "
                                         "paper, then try again."));
        }
    });
}

void BarcodeLabelPanel::printThroughDialog()
{
    if (!m_printers.dialog)
        return;
    m_printing = true;
    emit changed();
    // The dialog call runs to completion before finish, so printing is true only during it.
    m_printers.dialog(label(), copies(), m_paper);
    finish();
}

void BarcodeLabelPanel::printBluetooth()
{
    // The Bluetooth path has no dialog fallback and needs its callback set.
    if (m_printing || !shown() || !m_printers.bluetooth)
        return;
    m_note.clear();
    m_printing = true;
    emit changed();
    const QByteArray bytes
        = receipts::encodeEscPos(labelBlocks(label(), m_printers.bluetoothPaperWidth, Ending::Tear, copies()));
    std::weak_ptr<bool> alive = m_alive;
    m_printers.bluetooth(bytes, [this, alive](const receipts::PrintResult& result) {
        if (alive.expired())
            return;
        finish();
        // A follow-up note is shown for any result, but only Failed or NotHandled raise the error
        // toast.
        const receipts::BluetoothPrintFollowUp follow = receipts::bluetoothPrintFollowUp(result);
        if (!follow.note.isEmpty()) {
            m_note = follow.note;
            emit changed();
        }
        if (result.kind() == receipts::PrintResult::Kind::Failed
            || result.kind() == receipts::PrintResult::Kind::NotHandled) {
            if (m_printers.error)
                m_printers.error(result.isFailed() && !result.message().isEmpty()
                        ? result.message()
                        : QStringLiteral("Could not print to the Bluetooth printer. Check it is switched on, "
                                         "charged and near this device, then try again."));
        }
    });
}

} // namespace vq::labels
