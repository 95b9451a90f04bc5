/*
 * Backs the printer settings screen by reading everything through a ReceiptsContext's
 * PrintSettings and relaying its changed() as both changed() and printersChanged(). Setters that
 * store nothing (a refused switch, a bad width) still emit changed() so QML controls snap back to
 * the stored value. Listing printers and pairing run asynchronously: m_listing and m_pairing block
 * a second request until the callback clears them. Without a context every getter returns a fixed
 * default and no action stores anything.
 */
#include "PrinterSettingsModel.h"

#include "BluetoothPrinter.h"
#include "PrintSettings.h"
#include "ReceiptsContext.h"
#include "Toasts.h"

#include <QPointer>

namespace vq::receipts {

// Uses the program-wide ReceiptsContext; a null one leaves the model on its defaults.
PrinterSettingsModel::PrinterSettingsModel(QObject* parent)
    : PrinterSettingsModel(ReceiptsContext::instance(), parent)
{
}

PrinterSettingsModel::PrinterSettingsModel(ReceiptsContext* context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
    if (!m_context)
        return;
    // An adapter plugged in since the last look counts from this screen on.
    m_context->refreshBluetoothReachable();
    // Any settings write, from this screen or elsewhere, refreshes every property bound to either
    // signal.
    connect(&m_context->settings(), &PrintSettings::changed, this, [this] {
        emit changed();
        emit printersChanged();
    });
    // The list is read when the screen opens inside the desktop program.
    if (insideHost())
        listPrinters();
}

bool PrinterSettingsModel::cableOn() const
{
    // With no context the cable printer shows as on, matching printTargets, where cable is the
    // fallback target.
    return !m_context || m_context->targets().cable;
}

bool PrinterSettingsModel::cableSwitchEnabled() const
{
    return m_context && m_context->targets().bluetooth;
}

QString PrinterSettingsModel::method() const
{
    if (!m_context)
        return QStringLiteral("computer");
    return m_context->settings().method() == PrintMethod::Direct ? QStringLiteral("direct")
                                                                 : QStringLiteral("computer");
}

int PrinterSettingsModel::paperWidth() const
{
    return m_context ? m_context->settings().paperWidth() : 80;
}

int PrinterSettingsModel::bluetoothPaperWidth() const
{
    return m_context ? m_context->settings().bluetoothPaperWidth() : 58;
}

bool PrinterSettingsModel::insideHost() const
{
    return m_context && m_context->host();
}

QStringList PrinterSettingsModel::printerChoices() const
{
    // Index 0 is always kNone. If the system lists "A" and "B" and "C" was picked earlier, the
    // choices are None, A, B, C and printerIndex gives 3.
    QStringList choices { QString::fromLatin1(kNone) };
    choices << m_printers;
    // A printer picked earlier that the system no longer lists still shows as picked.
    if (m_context) {
        const std::optional<QString> picked = m_context->settings().windowsPrinter();
        if (picked && !m_printers.contains(*picked))
            choices << *picked;
    }
    return choices;
}

int PrinterSettingsModel::printerIndex() const
{
    if (!m_context)
        return 0;
    const std::optional<QString> picked = m_context->settings().windowsPrinter();
    if (!picked)
        return 0;
    // A picked name always appears here, because printerChoices appends it when the system does
    // not list it.
    return int(printerChoices().indexOf(*picked));
}

bool PrinterSettingsModel::bluetoothReachable() const
{
    return m_context && m_context->bluetoothReachable();
}

bool PrinterSettingsModel::bluetoothOn() const
{
    return m_context && m_context->targets().bluetooth;
}

QString PrinterSettingsModel::pairedName() const
{
    if (!m_context)
        return {};
    const std::optional<SavedBluetoothPrinter> saved = m_context->settings().bluetoothPrinter();
    return saved ? saved->name : QString();
}

QString PrinterSettingsModel::pairLabel() const
{
    return canForget() ? QStringLiteral("Pair another printer") : QStringLiteral("Pair a printer");
}

bool PrinterSettingsModel::canForget() const
{
    return m_context && m_context->settings().bluetoothPrinter().has_value();
}

bool PrinterSettingsModel::offersOlderKind() const
{
    // True only when the Bluetooth printer offers at least two connection kinds.
    return m_context && m_context->bluetoothPrinter().connections().size() >= 2;
}

QString PrinterSettingsModel::testExplanation() const
{
    if (!m_context)
        return {};
    const PrintTargets targets = m_context->targets();
    const PrintSettings& settings = m_context->settings();
    // The cable printer printing directly takes precedence. A cable printer going through the
    // computer dialog alongside a Bluetooth target gets the Bluetooth text.
    if (targets.cable && settings.method() == PrintMethod::Direct)
        return QStringLiteral("Exactly what the cable printer will print, at the real width of %1mm paper on a "
                              "screen at normal zoom.")
            .arg(settings.paperWidth());
    if (targets.bluetooth)
        return QStringLiteral("Exactly what the Bluetooth printer will print, at the real width of %1mm paper on a "
                              "screen at normal zoom.")
            .arg(settings.bluetoothPaperWidth());
    return QStringLiteral("Prints the same way every sale on this computer will.");
}

void PrinterSettingsModel::setCableOn(bool on)
{
    if (!m_context)
        return;
    m_context->settings().switchCablePrinter(on, bluetoothReachable());
    // A refused switch leaves the setting as it was; the screen shows it again.
    emit changed();
}

void PrinterSettingsModel::setBluetoothOn(bool on)
{
    if (!m_context)
        return;
    // Unreachable Bluetooth stores nothing; the emit only flips the switch back.
    if (!bluetoothReachable()) {
        emit changed();
        return;
    }
    m_context->settings().switchBluetoothPrinter(on);
    emit changed();
}

bool PrinterSettingsModel::setMethod(const QString& method)
{
    if (!m_context)
        return false;
    if (method == u"direct")
        m_context->settings().setMethod(PrintMethod::Direct);
    else if (method == u"computer")
        m_context->settings().setMethod(PrintMethod::Computer);
    else
        return false;
    return true;
}

bool PrinterSettingsModel::setPaperWidth(int mm)
{
    // A successful store is announced through PrintSettings::changed via the constructor's
    // connection, so only a refusal needs its own emit.
    const bool ok = m_context && m_context->settings().setPaperWidth(mm);
    if (!ok)
        emit changed();
    return ok;
}

bool PrinterSettingsModel::setBluetoothPaperWidth(int mm)
{
    const bool ok = m_context && m_context->settings().setBluetoothPaperWidth(mm);
    if (!ok)
        emit changed();
    return ok;
}

void PrinterSettingsModel::pickPrinter(int index)
{
    if (!m_context)
        return;
    const QStringList choices = printerChoices();
    if (index < 0 || index >= choices.size())
        return;
    // "None" forgets the printer without a toast. Picking the printer already stored writes
    // nothing and shows no toast.
    if (index == 0) {
        m_context->settings().setWindowsPrinter(QString());
        return;
    }
    const QString name = choices.at(index);
    if (m_context->settings().windowsPrinter() == name)
        return;
    m_context->settings().setWindowsPrinter(name);
    m_context->toasts().success(name + QStringLiteral(" picked. Print the test receipt to check it."));
}

void PrinterSettingsModel::listPrinters()
{
    if (!m_context || m_listing)
        return;
    m_listing = true;
    emit printersChanged();
    // m_listing is cleared first, so a later "Look again" works whether the listing succeeded or
    // failed. A failure keeps the previous list.
    m_context->listPrinters(this, [this](std::optional<QStringList> names, const QString& error) {
        m_listing = false;
        if (names) {
            m_printers = *names;
        } else {
            qWarning("The system would not list its printers: %s", qPrintable(error));
            m_context->toasts().error(QStringLiteral("Windows would not list its printers. Try again."));
        }
        emit printersChanged();
    });
}

void PrinterSettingsModel::pair()
{
    if (!m_context)
        return;
    const QList<BluetoothConnection> kinds = m_context->bluetoothPrinter().connections();
    // Uses the first connection kind offered, or Ble when none are listed.
    pairWith(int(kinds.isEmpty() ? BluetoothConnection::Ble : kinds.first()));
}

void PrinterSettingsModel::pairOlderKind()
{
    pairWith(int(BluetoothConnection::Serial));
}

void PrinterSettingsModel::pairWith(int kind)
{
    if (!m_context || m_pairing)
        return;
    m_pairing = true;
    emit changed();
    // The toast is shown even if the model has been destroyed by the time pairing answers. The
    // flag is only reset while the model still exists.
    QPointer<PrinterSettingsModel> self(this);
    Toasts* toasts = &m_context->toasts();
    m_context->bluetoothPrinter().pair(
        BluetoothConnection(kind), [self, toasts](std::optional<SavedBluetoothPrinter> paired) {
            if (paired)
                toasts->success(paired->name + QStringLiteral(" paired. Print the test receipt to check it."));
            else
                toasts->error(QStringLiteral("No printer was picked. Check Bluetooth is on and the printer is "
                                             "switched on, then try again."));
            if (self) {
                self->m_pairing = false;
                emit self->changed();
            }
        });
}

void PrinterSettingsModel::forget()
{
    // Does nothing when no printer is saved.
    if (!m_context || !canForget())
        return;
    m_context->bluetoothPrinter().forget();
    m_context->toasts().success(QStringLiteral("Printer forgotten. Pair a printer to print by Bluetooth again."));
}

} // namespace vq::receipts
