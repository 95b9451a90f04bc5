#pragma once

// The screen model of the "Backup" tab of a local shop's settings: saving a backup file
// to the Downloads folder, and restoring one after a confirmation. Making, reading and
// restoring run on a worker thread with their own database connection, so the window
// keeps drawing ("Preparing…", "Restoring…") while a large shop is written or read.

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <functional>

namespace vq {
class AuthStore;
class Toasts;
} // namespace vq

namespace vq::backup {

// What the tab works with; the program builds one in BackupContext, tests their own.
struct BackupEnv {
    QString databasePath; // the device database, opened again by the worker
    AuthStore* auth = nullptr;
    Toasts* toasts = nullptr;
    QString downloadFolder;
    // Starts the program afresh on the restored records.
    std::function<void()> reload;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
};

class BackupPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY changed)
    Q_PROPERTY(QString lastSaved READ lastSaved NOTIFY changed)
    Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
    Q_PROPERTY(bool reading READ reading NOTIFY changed)
    Q_PROPERTY(QString restoreLabel READ restoreLabel NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
    Q_PROPERTY(QStringList fileFilters READ fileFilters CONSTANT)

public:
    explicit BackupPage(QObject* parent = nullptr); // the program's BackupContext
    BackupPage(BackupEnv env, QObject* parent = nullptr);
    ~BackupPage() override;

    // Backups are for shops kept on this computer: a cloud shop's records live on the
    // service.
    bool available() const;
    QString title() const;
    QString explanation() const;
    bool preparing() const { return m_preparing; }
    QString downloadLabel() const;
    // " Last backup saved <local date and time>. ", empty until one was saved here.
    QString lastSaved() const;
    bool restoring() const { return m_restoring; }
    bool reading() const { return m_reading; }
    QString restoreLabel() const;
    bool confirming() const { return !m_chosenPath.isEmpty(); }
    QString confirmTitle() const;
    QString confirmText() const { return m_confirmText; }
    QString confirmLabel() const;
    QStringList fileFilters() const;

    // "Download backup".
    Q_INVOKABLE void download();
    // The file picked after "Restore from backup": read and checked, then confirmed.
    Q_INVOKABLE void chooseFile(const QUrl& file);
    // "Replace everything".
    Q_INVOKABLE void confirmRestore();
    // " Cancel ".
    Q_INVOKABLE void cancelRestore();

signals:
    void changed();
    // A step on the worker ended (for tests).
    void settled();

private:
    QString businessId() const;
    QString businessName() const;
    void toastError(const QString& text);
    void toastSuccess(const QString& text);

    BackupEnv m_env;
    bool m_preparing = false;
    bool m_reading = false;
    bool m_restoring = false;
    QDateTime m_lastSaved;
    QString m_chosenPath; // held only while the confirmation is open
    QString m_confirmText;
};

} // namespace vq::backup
