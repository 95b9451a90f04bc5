/*
 * Shows the shop's people and roles to QML and edits them. MemberRows and RoleRows are flat list
 * models that are refilled as a whole through reset. PermissionRows holds no rows of its own and
 * reads a RoleDraft through a pointer. TeamPage owns all three models and exposes them as constant
 * properties. Every other property shares the single changed signal, so QML rereads them all
 * whenever any of them changes. The person form, the remove question and the role editor each keep
 * their own state in TeamPage, and canSubmit and canSaveRole are worked out again from that state
 * on every read.
 */
#pragma once

// The owner's Team screen `app-team-list`: the people of the shop (the device's copy at
// once, then the service's page, which the device keeps), the form that adds or changes
// a person, removing a person, and the roles panel with its editor. People and roles live
// on the service; offline the page shows what the device last saw.

#include "Access.h"
#include "StaffContext.h"
#include "TeamRules.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QQmlEngine>
#include <QTimer>

namespace vq::staff {

// One row of the people list, as rowOf builds it from a member JSON object. The flat strings feed
// the model's roles, and record keeps a JSON object beside them.
struct MemberRow {
    QString id;
    QString name;
    QString phone;
    QString email;
    QString branch;
    QString role;
    bool isOwner = false;
    QJsonObject record;
};

class MemberRows : public QAbstractListModel {
    Q_OBJECT
public:
    // The roles start above Qt::UserRole so they never collide with Qt's built-in roles, and
    // roleNames gives QML a name for each one.
    enum Role { IdRole = Qt::UserRole + 1, NameRole, PhoneRole, EmailRole, BranchRole, RoleNameRole, IsOwnerRole };
    using QAbstractListModel::QAbstractListModel;
    // A flat list: any valid parent has no children, which Qt requires of a list model, or views
    // would nest the rows under one another.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Replaces the whole list at once; there is no per-row update.
    void reset(QList<MemberRow> rows);
    const QList<MemberRow>& rows() const { return m_rows; }

private:
    QList<MemberRow> m_rows;
};

// One card of the roles panel. The counts and texts here are stored as given, and role carries the
// access::Role the card stands for.
struct RoleRow {
    access::Role role;
    int members = 0;
    QString summary;
    int sharePercent = 0;
    QStringList chips; // "Selling 5/9"
};

class RoleRows : public QAbstractListModel {
    Q_OBJECT
public:
    // PresetRole, LimitRole and DeletableRole have no matching field in RoleRow, so data must
    // answer them from the row's role.
    enum Role { IdRole = Qt::UserRole + 1, NameRole, PresetRole, SummaryRole, ShareRole, ChipsRole, LimitRole, DeletableRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(QList<RoleRow> rows);
    const QList<RoleRow>& rows() const { return m_rows; }

private:
    QList<RoleRow> m_rows;
};

// One permission of the role editor.
class PermissionRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, GroupRole, OnRole, BlockedRole, GroupCountRole, FirstOfGroupRole };
    using QAbstractListModel::QAbstractListModel;
    // Not inline like the other models, because the count depends on the draft this model points
    // at and not on stored rows.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Only stores the pointer. The model neither copies nor owns the draft, so the draft must
    // outlive the model, or setDraft must be called again before it goes.
    void setDraft(const RoleDraft* draft);

private:
    // Null until setDraft is called, and never owned.
    const RoleDraft* m_draft = nullptr;
};

// QML_ELEMENT registers the page as a QML type. The constructor without an environment is what QML
// can call.
class TeamPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString listMessage READ listMessage NOTIFY changed)
    Q_PROPERTY(QString memberCountLabel READ memberCountLabel NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* members READ members CONSTANT)
    // The person form.
    Q_PROPERTY(bool formOpen READ formOpen NOTIFY changed)
    Q_PROPERTY(bool changing READ changing NOTIFY changed)
    Q_PROPERTY(QString formTitle READ formTitle NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(bool emailLocked READ emailLocked NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString phoneError READ phoneError NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QStringList roleNames READ roleNameList NOTIFY changed)
    Q_PROPERTY(int roleIndex READ roleIndex WRITE setRoleIndex NOTIFY changed)
    // The branch a person works in: only for a cloud shop with more than one branch.
    Q_PROPERTY(bool showBranch READ showBranch NOTIFY changed)
    Q_PROPERTY(QStringList branchNames READ branchNames NOTIFY changed)
    Q_PROPERTY(int branchIndex READ branchIndex WRITE setBranchIndex NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Removing: the question while it is asked.
    Q_PROPERTY(QString removeQuestion READ removeQuestion NOTIFY changed)
    // The roles panel.
    Q_PROPERTY(QAbstractListModel* roles READ roles CONSTANT)
    Q_PROPERTY(QString rolesMessage READ rolesMessage NOTIFY changed)
    Q_PROPERTY(bool rolesOffline READ rolesOffline NOTIFY changed)
    // The role editor.
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY changed)
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY changed)
    Q_PROPERTY(QString roleName READ roleName WRITE setRoleName NOTIFY changed)
    Q_PROPERTY(bool roleNameLocked READ roleNameLocked NOTIFY changed)
    Q_PROPERTY(QString roleLimit READ roleLimit WRITE setRoleLimit NOTIFY changed)
    Q_PROPERTY(QString roleNameError READ roleNameError NOTIFY changed)
    Q_PROPERTY(QString roleLimitError READ roleLimitError NOTIFY changed)
    Q_PROPERTY(QString grantsLine READ grantsLine NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* permissions READ permissions CONSTANT)
    Q_PROPERTY(bool canSaveRole READ canSaveRole NOTIFY changed)

public:
    explicit TeamPage(QObject* parent = nullptr);
    TeamPage(const StaffEnv& env, QObject* parent = nullptr);
    ~TeamPage() override;

    bool loading() const { return m_loading; }
    QString listMessage() const;
    QString memberCountLabel() const;
    QString search() const { return m_search; }
    void setSearch(const QString& text);
    QAbstractListModel* members() { return &m_members; }
    const MemberRows& memberRows() const { return m_members; }

    bool formOpen() const { return m_formOpen; }
    // An empty m_editingId means the form adds a new person; a non-empty one means it changes the
    // person with that id.
    bool changing() const { return !m_editingId.isEmpty(); }
    QString formTitle() const;
    QString name() const { return m_fields.name; }
    void setName(const QString& v);
    QString phone() const { return m_fields.phone; }
    void setPhone(const QString& v);
    QString email() const { return m_fields.email; }
    void setEmail(const QString& v);
    bool emailLocked() const { return m_emailLocked; }
    QString password() const { return m_fields.password; }
    void setPassword(const QString& v);
    // A message shows only once its field name is in m_touched. A fresh form can already hold
    // errors in m_errors without showing them in red.
    QString nameError() const { return m_touched.contains(u"name") ? m_errors.name : QString(); }
    QString phoneError() const { return m_touched.contains(u"phone") ? m_errors.phone : QString(); }
    QString emailError() const { return m_touched.contains(u"email") ? m_errors.email : QString(); }
    QString passwordError() const { return m_touched.contains(u"password") ? m_errors.password : QString(); }
    QStringList roleNameList() const;
    int roleIndex() const { return m_roleIndex; }
    void setRoleIndex(int index);
    bool showBranch() const;
    QStringList branchNames() const;
    int branchIndex() const { return m_branchIndex; }
    void setBranchIndex(int index);
    // Reads m_errors directly, not the touched-filtered getters, so Submit stays disabled even
    // while no message is visible yet.
    bool canSubmit() const { return m_formOpen && !m_errors.any() && !m_busy; }
    bool busy() const { return m_busy; }
    QString removeQuestion() const;

    QAbstractListModel* roles() { return &m_roles; }
    const RoleRows& roleRows() const { return m_roles; }
    QString rolesMessage() const { return m_rolesMessage; }
    bool rolesOffline() const { return m_rolesOffline; }

    bool editorOpen() const { return m_editorOpen; }
    QString editorTitle() const;
    QString roleName() const { return m_roleName; }
    void setRoleName(const QString& v);
    // A role opened from a preset keeps its name; only roles with an empty preset can be renamed.
    bool roleNameLocked() const { return !m_editingRolePreset.isEmpty(); }
    QString roleLimit() const { return m_roleLimit; }
    void setRoleLimit(const QString& v);
    QString roleNameError() const;
    QString roleLimitError() const;
    QString grantsLine() const;
    QAbstractListModel* permissions() { return &m_permissions; }
    // The two errors are computed on each read, so this stays current without being stored.
    bool canSaveRole() const { return m_editorOpen && roleNameError().isEmpty() && roleLimitError().isEmpty() && !m_busy; }
    const RoleDraft& draft() const { return m_draft; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void openAdd();
    Q_INVOKABLE void openChange(int row);
    Q_INVOKABLE void closeForm();
    Q_INVOKABLE void generate();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void askRemove(int row);
    Q_INVOKABLE void cancelRemove();
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void openNewRole();
    Q_INVOKABLE void openRole(int row, bool copy);
    Q_INVOKABLE void closeRole();
    Q_INVOKABLE void setPermission(const QString& key, bool on);
    Q_INVOKABLE void setGroup(const QString& group, bool on);
    Q_INVOKABLE void saveRole();
    Q_INVOKABLE void deleteRole(int row);

signals:
    // The notify signal of every non-constant property; one emit refreshes the whole page.
    void changed();

private:
    void loadLocalPeople();
    void loadCloudPeople();
    void loadRoles();
    void showRoles(const QJsonArray& roles);
    void recheck();
    void touch(const QString& field);
    QString businessId() const;
    QString roleLabelOf(const QJsonObject& member) const;
    // The member's branch, else the default branch, else "Main branch".
    QString branchLabelOf(const QJsonObject& member) const;
    MemberRow rowOf(const QJsonObject& member) const;
    // The list index of a branch id, else of the default branch.
    int branchIndexOf(const QString& branchId) const;
    // Takes the people array to store on the device, which the offline list is read from.
    void keepPeople(const QJsonArray& people);
    void forgetOnDevice(const QString& userId);
    void toastError(const QString& text);
    void toastSuccess(const QString& text);

    StaffEnv m_env;
    MemberRows m_members;
    RoleRows m_roles;
    PermissionRows m_permissions;
    QTimer m_searchDelay;
    bool m_loading = false;
    QString m_listError;
    QString m_search;
    int m_listSeq = 0;

    bool m_formOpen = false;
    // Empty while adding; changing() and formTitle depend on it.
    QString m_editingId;
    bool m_emailLocked = false;
    PersonFields m_fields;
    PersonErrors m_errors;
    // The field names the error getters check: "name", "phone", "email" and "password".
    QStringList m_touched;
    int m_roleIndex = 0;
    int m_branchIndex = 0;
    bool m_busy = false;
    QString m_removingId;

    QString m_rolesMessage;
    bool m_rolesOffline = false;

    bool m_editorOpen = false;
    QString m_editingRoleId;
    // Non-empty only when the open role is a preset; roleNameLocked reads it.
    QString m_editingRolePreset;
    QString m_roleName;
    QString m_roleLimit;
    // The permissions the role editor changes. setPermission and setGroup act on it, and draft()
    // hands it out read-only.
    RoleDraft m_draft;
};

} // namespace vq::staff
