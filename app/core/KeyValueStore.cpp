/*
 * Wraps one QSettings as a flat string store under the storage group. Each change is written to
 * storage at once, and anything missing or unreadable reads as absent. JSON objects are layered on
 * top as compact text.
 */
#include "KeyValueStore.h"

#include <QJsonDocument>
#include <QSettings>

namespace vq {

namespace {
// QSettings treats "/" as a group separator; our keys use dots only, so they are
// stored flat in one group.
const QString kGroup = QStringLiteral("storage");
// Key a.b is stored as storage/a.b.
QString storageKey(const QString& key) { return kGroup + '/' + key; }
} // namespace

KeyValueStore::KeyValueStore()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("com.tillharbour.desktop"), QStringLiteral("Vendorquill")))
{
}

KeyValueStore::KeyValueStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

KeyValueStore::~KeyValueStore() = default;

std::optional<QString> KeyValueStore::get(const QString& key) const
{
    // A storage that failed to load or parse reads as absent rather than raising an error.
    if (m_settings->status() != QSettings::NoError)
        return std::nullopt;
    const QVariant value = m_settings->value(storageKey(key));
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

std::unique_ptr<QSettings> KeyValueStore::openKeysHandle() const
{
    // A separate object on the same file and format that shares no state with m_settings. The
    // caller owns it.
    auto handle = std::make_unique<QSettings>(m_settings->fileName(), m_settings->format());
    handle->beginGroup(kGroup);
    return handle;
}

void KeyValueStore::set(const QString& key, const QString& value)
{
    m_settings->setValue(storageKey(key), value);
    // sync after each write pushes the value to storage before the call returns.
    m_settings->sync();
}

void KeyValueStore::remove(const QString& key)
{
    m_settings->remove(storageKey(key));
    m_settings->sync();
}

std::optional<QJsonObject> KeyValueStore::getJson(const QString& key) const
{
    const auto text = get(key);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Malformed JSON reads as absent, and so does valid JSON that is an array or a scalar.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

void KeyValueStore::setJson(const QString& key, const QJsonObject& value)
{
    set(key, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
}

} // namespace vq
