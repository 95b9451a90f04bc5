/*
 * Keeps this till's print settings as strings in a QSettings store. Every read goes through
 * text(), and every write or removal goes through write() or remove(), which sync at once and emit
 * changed(). Each getter falls back to its default when the value is missing or unrecognised, or
 * when the store has a format error. The saved Bluetooth printer is stored as compact JSON.
 * printTargets() works out from the switches and Bluetooth reachability which printers get a
 * receipt, and switchCablePrinter() checks it before turning the cable printer off.
 */
#include "PrintSettings.h"

#include "PrintBlock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace vq::receipts {

namespace {

    // " 58 " is trimmed and kept. "100" or "abc" gives the fallback.
    int widthFrom(const QString& stored, int fallback)
    {
        bool ok = false;
        const int mm = stored.trimmed().toInt(&ok);
        return ok && paper::isPaperWidth(mm) ? mm : fallback;
    }

    // A printer entry is rejected as a whole if it has a connection other than "ble" or "serial",
    // lacks a string name, or has an id that is neither a string nor null or absent. A damaged
    // entry therefore reads as no saved printer.
    std::optional<SavedBluetoothPrinter> printerFromJson(const QString& stored)
    {
        if (stored.isEmpty())
            return std::nullopt;
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        const QJsonObject o = doc.object();
        SavedBluetoothPrinter printer;
        const QString connection = o.value(u"connection").toString();
        if (connection == u"ble")
            printer.connection = BluetoothConnection::Ble;
        else if (connection == u"serial")
            printer.connection = BluetoothConnection::Serial;
        else
            return std::nullopt;
        if (!o.value(u"name").isString())
            return std::nullopt;
        printer.name = o.value(u"name").toString();
        const QJsonValue id = o.value(u"id");
        if (id.isString())
            printer.id = id.toString();
        else if (!id.isNull() && !id.isUndefined())
            return std::nullopt;
        return printer;
    }

    // An absent id is written as JSON null, which printerFromJson reads back as an absent id.
    QString printerToJson(const SavedBluetoothPrinter& printer)
    {
        QJsonObject o;
        o.insert(u"connection", printer.connection == BluetoothConnection::Ble ? u"ble"_qs : u"serial"_qs);
        o.insert(u"name", printer.name);
        o.insert(u"id", printer.id ? QJsonValue(*printer.id) : QJsonValue(QJsonValue::Null));
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

} // namespace

PrintSettings::PrintSettings(QSettings* storage, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
{
}

PrintMethod PrintSettings::defaultMethod()
{
#ifdef Q_OS_ANDROID
    return PrintMethod::Direct;
#else
    return PrintMethod::Computer;
#endif
}

QString PrintSettings::text(const char* key) const
{
    // With no store, or one that failed to parse, every key reads as empty, so every getter gives
    // its default.
    if (!m_storage || m_storage->status() == QSettings::FormatError)
        return {};
    const QVariant v = m_storage->value(QString::fromLatin1(key));
    return v.canConvert<QString>() ? v.toString() : QString();
}

void PrintSettings::write(const char* key, const QString& value)
{
    // A storage that cannot be written keeps the old value; printing goes on.
    // Written through at once, so a till switched off at the wall keeps its printer.
    if (m_storage) {
        m_storage->setValue(QString::fromLatin1(key), value);
        m_storage->sync();
    }
    // Emitted even without a store, so watchers re-read after every set.
    emit changed();
}

void PrintSettings::remove(const char* key)
{
    if (m_storage) {
        m_storage->remove(QString::fromLatin1(key));
        m_storage->sync();
    }
    emit changed();
}

PrintMethod PrintSettings::method() const
{
    const QString v = text(settingsKeys::kMethod);
    if (v == u"computer")
        return PrintMethod::Computer;
    if (v == u"direct")
        return PrintMethod::Direct;
    // Any other text, none included, gives the platform default.
    return defaultMethod();
}

void PrintSettings::setMethod(PrintMethod method)
{
    write(settingsKeys::kMethod, method == PrintMethod::Direct ? u"direct"_qs : u"computer"_qs);
}

int PrintSettings::paperWidth() const
{
    // Cable paper defaults to 80mm. Bluetooth paper defaults to 58mm.
    return widthFrom(text(settingsKeys::kPaperWidth), 80);
}

bool PrintSettings::setPaperWidth(int mm)
{
    if (!paper::isPaperWidth(mm))
        return false;
    write(settingsKeys::kPaperWidth, QString::number(mm));
    return true;
}

int PrintSettings::bluetoothPaperWidth() const
{
    return widthFrom(text(settingsKeys::kBluetoothPaperWidth), 58);
}

bool PrintSettings::setBluetoothPaperWidth(int mm)
{
    if (!paper::isPaperWidth(mm))
        return false;
    write(settingsKeys::kBluetoothPaperWidth, QString::number(mm));
    return true;
}

bool PrintSettings::cableEnabled() const
{
    // The cable printer counts as on unless the stored value is exactly "off". Bluetooth counts as
    // on only when it is exactly "on".
    return text(settingsKeys::kCablePrinter) != u"off";
}

void PrintSettings::setCableEnabled(bool on)
{
    write(settingsKeys::kCablePrinter, on ? u"on"_qs : u"off"_qs);
}

bool PrintSettings::bluetoothEnabled() const
{
    return text(settingsKeys::kBluetoothPrinter) == u"on";
}

void PrintSettings::setBluetoothEnabled(bool on)
{
    write(settingsKeys::kBluetoothPrinter, on ? u"on"_qs : u"off"_qs);
}

std::optional<SavedBluetoothPrinter> PrintSettings::bluetoothPrinter() const
{
    return printerFromJson(text(settingsKeys::kBluetoothDevice));
}

void PrintSettings::setBluetoothPrinter(const std::optional<SavedBluetoothPrinter>& printer)
{
    if (printer)
        write(settingsKeys::kBluetoothDevice, printerToJson(*printer));
    else
        remove(settingsKeys::kBluetoothDevice);
}

std::optional<QString> PrintSettings::windowsPrinter() const
{
    const QString v = text(settingsKeys::kWindowsPrinter);
    if (v.isEmpty())
        return std::nullopt;
    return v;
}

void PrintSettings::setWindowsPrinter(const QString& name)
{
    if (name.isEmpty())
        remove(settingsKeys::kWindowsPrinter);
    else
        write(settingsKeys::kWindowsPrinter, name);
}

void PrintSettings::switchCablePrinter(bool on, bool bluetoothReachable)
{
    // Turning the cable printer off is refused unless Bluetooth is currently a target. With
    // Bluetooth on but unreachable, for example, nothing is stored. Turning it on is always
    // stored.
    if (!on && !printTargets(*this, bluetoothReachable).bluetooth)
        return;
    setCableEnabled(on);
}

void PrintSettings::switchBluetoothPrinter(bool on)
{
    setBluetoothEnabled(on);
    // Turning Bluetooth off also stores the cable printer as on, so a stored cable "off" cannot
    // outlive the Bluetooth target.
    if (!on)
        setCableEnabled(true);
}

PrintTargets printTargets(bool cableEnabled, bool bluetoothEnabled, bool bluetoothReachable)
{
    PrintTargets t;
    t.bluetooth = bluetoothEnabled && bluetoothReachable;
    // With cable off and Bluetooth on but unreachable, bluetooth is false, so cable is still true.
    // With cable off and Bluetooth on and reachable, only Bluetooth is a target.
    t.cable = cableEnabled || !t.bluetooth;
    return t;
}

PrintTargets printTargets(const PrintSettings& settings, bool bluetoothReachable)
{
    return printTargets(settings.cableEnabled(), settings.bluetoothEnabled(), bluetoothReachable);
}

} // namespace vq::receipts
