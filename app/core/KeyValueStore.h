#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace vq {

// The device's key-value storage: every key begins with "tillharbour.".
// Values are text; anything unreadable counts as absent and never stops start-up.
class KeyValueStore {
public:
    // The program's own storage (the registry on Windows, a file elsewhere).
    KeyValueStore();
    // A store in a given INI file, for tests and tools.
    explicit KeyValueStore(const QString& iniPath);
    ~KeyValueStore();

    std::optional<QString> get(const QString& key) const;
    void set(const QString& key, const QString& value);
    void remove(const QString& key);

    // A JSON object kept as text; text that is not an object reads as absent.
    std::optional<QJsonObject> getJson(const QString& key) const;
    void setJson(const QString& key, const QJsonObject& value);

    QSettings& settings() { return *m_settings; }
    // A second handle on the same storage, already inside the group where the
    // `tillharbour.` keys live, for code that works on a QSettings of its own.
    std::unique_ptr<QSettings> openKeysHandle() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace vq
