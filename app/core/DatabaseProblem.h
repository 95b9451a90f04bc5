#pragma once

#include "LocalDatabase.h"

#include <QObject>
#include <QQmlEngine>
#include <optional>

namespace vq {

// Why the shop data on this computer cannot be used, for the full-window explanation
// that replaces every screen. Nothing may run on a missing or damaged database: a till
// without one would look empty and lose every sale it took.
class DatabaseProblem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString location READ location NOTIFY changed)

public:
    // The screen shown while a problem is known.
    static inline const QString kScreen = QStringLiteral("app-database-problem");

    explicit DatabaseProblem(QObject* parent); // see AuthStore: QML must use create()
    static DatabaseProblem* create(QQmlEngine*, QJSEngine*);
    static void setInstance(DatabaseProblem* problem);

    // The first problem stays: a later one (a check after a refusal) adds nothing.
    void report(const OpenError& error, const QString& path);

    bool active() const { return m_error.has_value(); }
    std::optional<OpenError::Kind> kind() const;
    QString title() const;
    // The database's sentence: what happened and what to do.
    QString message() const { return m_error ? m_error->message : QString(); }
    // What SQLite said, for whoever helps the shop.
    QString detail() const { return m_error ? m_error->detail : QString(); }
    // The folder that holds the file, so that it can be found, moved aside or restored.
    QString location() const { return m_location; }

    Q_INVOKABLE void quit();

signals:
    void changed();

private:
    std::optional<OpenError> m_error;
    QString m_location;
};

} // namespace vq
