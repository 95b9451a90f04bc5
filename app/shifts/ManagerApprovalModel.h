#pragma once

#include "ManagerApproval.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace vq::approval {

// The panel `app-manager-approval`: who asks, what the approver must be allowed, and the
// panel's state while a manager picks their name and types their PIN. The till, the
// return and the void panels open it with their own heading and test.
class ManagerApprovalModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs.
    Q_PROPERTY(QString businessId READ businessId WRITE setBusinessId NOTIFY inputsChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY inputsChanged)
    Q_PROPERTY(bool signedApproval READ signedApproval WRITE setSignedApproval NOTIFY inputsChanged)
    Q_PROPERTY(QString heading READ heading WRITE setHeading NOTIFY inputsChanged)
    // The test `may`: a permission key, and the discount percents the approver must allow.
    Q_PROPERTY(QString permission READ permission WRITE setPermission NOTIFY inputsChanged)
    Q_PROPERTY(QStringList discountPercents READ discountPercents WRITE setDiscountPercents NOTIFY inputsChanged)
    // State.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool nobody READ nobody NOTIFY changed)
    Q_PROPERTY(QStringList choices READ choices NOTIFY changed)
    Q_PROPERTY(int choiceIndex READ choiceIndex WRITE setChoiceIndex NOTIFY changed)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString approveLabel READ approveLabel NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
public:
    explicit ManagerApprovalModel(QObject* parent = nullptr);
    // Tests hand their own desk.
    explicit ManagerApprovalModel(ApprovalDesk* desk, QObject* parent = nullptr);

    QString businessId() const { return m_businessId; }
    QString userId() const { return m_userId; }
    bool signedApproval() const { return m_signed; }
    QString heading() const { return m_heading; }
    QString permission() const { return m_permission; }
    QStringList discountPercents() const { return m_percents; }
    void setBusinessId(const QString& v);
    void setUserId(const QString& v);
    void setSignedApproval(bool v);
    void setHeading(const QString& v);
    void setPermission(const QString& v);
    void setDiscountPercents(const QStringList& v);

    bool loading() const { return m_loading; }
    bool nobody() const { return !m_loading && m_candidates.isEmpty(); }
    QStringList choices() const;
    int choiceIndex() const;
    void setChoiceIndex(int index);
    QString pin() const { return m_pin; }
    void setPin(const QString& pin);
    bool checking() const { return m_checking; }
    QString approveLabel() const;
    QString message() const { return m_message; }
    // "Looking for someone who can approve…", the nobody sentence, or empty.
    QString statusText() const;

    const QList<Candidate>& candidates() const { return m_candidates; }
    std::optional<QString> chosenUserId() const { return m_chosen; }

    Q_INVOKABLE void approve();
    Q_INVOKABLE void cancel();
    // Loads the candidates now instead of after the inputs settle.
    Q_INVOKABLE void reload();

signals:
    void inputsChanged();
    void changed();
    // `approver` holds an approval::Approver for the screen that asked.
    void approved(const QVariant& approver);
    void cancelled();
    void pinCleared();

private:
    void scheduleReload();
    const Candidate* chosen() const;

    ApprovalDesk* m_desk;
    QString m_businessId;
    QString m_userId;
    bool m_signed = false;
    QString m_heading;
    QString m_permission;
    QStringList m_percents;
    bool m_loading = true;
    bool m_reloadQueued = false;
    int m_generation = 0;
    QList<Candidate> m_candidates;
    std::optional<QString> m_chosen;
    QString m_pin;
    bool m_checking = false;
    QString m_message;
};

} // namespace vq::approval
