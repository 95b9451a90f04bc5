#pragma once

// The Branches section of the settings `app-branch-settings` (owner only): every branch
// of the cloud shop, closed ones included, with the form that adds or edits one, and
// Close, Reopen and Remove for branches other than the main one. Everything goes through
// the service; the device's branch list is loaded again after each change.

#include "ServiceRows.h"

#include <QQmlEngine>

namespace vq::branches {

class BranchSettingsPage : public ServiceRows {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool localShop READ localShop NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool formOpen READ formOpen NOTIFY changed)
    Q_PROPERTY(QString formTitle READ formTitle NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    static constexpr int kNameLimit = 80;
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IsMainRole, IsClosedRole, DetailRole };

    explicit BranchSettingsPage(QObject* parent = nullptr);
    BranchSettingsPage(const catalogue::CatalogueEnv& env, QObject* parent = nullptr);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void openNew();
    Q_INVOKABLE void openEdit(int row);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void save();
    // Closes or reopens the branch of the row.
    Q_INVOKABLE void toggleOpen(int row);
    Q_INVOKABLE void remove(int row);

    bool localShop() const;
    // "Loading branches…", "No branches yet." or the load's failure; empty otherwise.
    QString statusText() const;
    bool formOpen() const { return m_formOpen; }
    QString formTitle() const
    {
        return m_editingId.isEmpty() ? QStringLiteral("New branch") : QStringLiteral("Edit branch");
    }
    QString name() const { return m_name; }
    void setName(const QString& text);
    QString nameError() const;
    QString address() const { return m_address; }
    void setAddress(const QString& text);
    QString phone() const { return m_phone; }
    void setPhone(const QString& text);
    bool canSave() const;
    QString saveLabel() const { return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save branch"); }

protected:
    QVariant roleData(const QJsonObject& branch, int role) const override;

private:
    void changedOnService();
    void toast(bool ok, const QString& text);

    catalogue::CatalogueEnv m_env;
    bool m_formOpen = false;
    bool m_saving = false;
    bool m_nameTouched = false;
    QString m_editingId;
    QString m_name;
    QString m_address;
    QString m_phone;
};

} // namespace vq::branches
