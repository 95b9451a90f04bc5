#pragma once

// The rules of the team page without the GUI: the person form's field messages, the
// generated password, and the role editor's permissions with their dependencies, so a
// test can check each one by itself.

#include <QString>
#include <QStringList>
#include <optional>

namespace vq::staff {

struct PersonFields {
    QString name;
    QString phone;
    QString email;
    QString password;
};

enum class PersonFormKind { Add, Change };

struct PersonErrors {
    QString name;
    QString phone;
    QString email;
    QString password;
    bool any() const { return !name.isEmpty() || !phone.isEmpty() || !email.isEmpty() || !password.isEmpty(); }
};

// A change keeps the phone, so only the name, a new email and a new password are read.
PersonErrors checkPerson(const PersonFields& fields, PersonFormKind kind);

// 12 characters from letters and digits that cannot be mistaken for one another, each
// from a cryptographically random number.
QString generatePassword();
inline const QString kPasswordAlphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789");

// The role editor's draft: what is on, and what may be turned on.
class RoleDraft {
public:
    explicit RoleDraft(QStringList permissions = {});
    QStringList permissions() const; // canonical order
    bool isOn(const QString& key) const { return m_on.contains(key); }
    // A key whose required key is off stays off; turning one off also turns off the keys
    // that build on it.
    void set(const QString& key, bool on);
    void setGroup(const QString& group, bool on);
    // "Turn on "<label>" first." while the key's requirement is off; empty otherwise.
    QString blockedBy(const QString& key) const;
    // Counted as the role cards count: restrictions left out.
    int grantCount() const;
    int groupOn(const QString& group) const;
    static int groupSize(const QString& group);
    static int grantTotal();

private:
    QStringList m_on;
};

// " · discounts up to 5%" and the rest of a role card's summary line.
QString roleSummary(const QStringList& permissions, const std::optional<QString>& maxDiscountPercent, int members);

} // namespace vq::staff
