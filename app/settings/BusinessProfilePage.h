#pragma once

// The "Business" tab `app-business-settings`: the profile that drives the header and the
// receipt, and the checkout switches that go with it. Saving sends all nine fields
// through the pending settings, so an offline save shows at once and syncs later.

#include "SettingsContext.h"

#include <QAbstractListModel>
#include <QMap>
#include <QQmlEngine>

namespace vq::settings {

struct ProfileFields {
    QString name;
    QString address;
    QString phone;
    QMap<QString, bool> switches; // by field name
    friend bool operator==(const ProfileFields&, const ProfileFields&) = default;
};

struct ProfileErrors {
    QString name;
    QString address;
    QString phone;
    bool any() const { return !name.isEmpty() || !address.isEmpty() || !phone.isEmpty(); }
};

// The sentences of a profile that cannot be saved, each for its field.
ProfileErrors checkProfile(const ProfileFields& fields);
// The business's profile as the form shows it; absent switches take their defaults.
ProfileFields profileOf(const QJsonObject& business);
// The nine fields as PATCH /businesses/me takes them.
QJsonObject profileChange(const ProfileFields& fields);

struct SwitchInfo {
    QString key;
    QString title;
    QString help;
    bool byDefault = false;
};
const QList<SwitchInfo>& profileSwitches();

class ProfileSwitchRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, HelpRole, OnRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void show(const QMap<QString, bool>& on);

private:
    QMap<QString, bool> m_on;
};

class BusinessProfilePage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString addressError READ addressError NOTIFY changed)
    Q_PROPERTY(QString phoneError READ phoneError NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* switches READ switches CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    explicit BusinessProfilePage(QObject* parent = nullptr);
    BusinessProfilePage(SettingsEnv env, QObject* parent = nullptr);

    QString intro() const;
    QString name() const { return m_fields.name; }
    void setName(const QString& v);
    QString address() const { return m_fields.address; }
    void setAddress(const QString& v);
    QString phone() const { return m_fields.phone; }
    void setPhone(const QString& v);
    QString nameError() const { return m_errors.name; }
    QString addressError() const { return m_errors.address; }
    QString phoneError() const { return m_errors.phone; }
    QAbstractListModel* switches() { return &m_switches; }
    bool canSave() const { return !m_errors.any() && m_fields != m_saved && !m_saving; }
    bool saving() const { return m_saving; }
    QString saveLabel() const { return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save changes"); }
    const ProfileFields& fields() const { return m_fields; }

    Q_INVOKABLE void setSwitch(const QString& key, bool on);
    Q_INVOKABLE void save();

signals:
    void changed();

private:
    void edited();

    SettingsEnv m_env;
    ProfileFields m_fields;
    ProfileFields m_saved;
    ProfileErrors m_errors;
    ProfileSwitchRows m_switches;
    bool m_saving = false;
};

} // namespace vq::settings
