/*
 * Drives the backup tab. download() writes a backup file; chooseFile() reads and checks a picked
 * file and builds the confirmation text; confirmRestore() replaces the shop's data with that file.
 * Each action sets a busy flag, emits changed(), and hands its work to runOnWorker. The callback
 * then clears the flag on the page's thread, shows a toast, and emits changed() followed by
 * settled(). A non-empty m_chosenPath is the confirming state: it is set only after a successful
 * read and cleared on cancel or on any restore outcome. A successful restore ends by calling the
 * environment's reload hook.
 */
#include "BackupPage.h"

#include "AuthStore.h"
#include "BackupContext.h"
#include "DateTime.h"
#include "LocalDatabase.h"
#include "MakeBackup.h"
#include "ReadBackup.h"
#include "Session.h"
#include "Toasts.h"
#include "UserError.h"

#include <QLoggingCategory>
#include <QThread>

#include <memory>

namespace vq::backup {

Q_LOGGING_CATEGORY(lcBackupPage, "vq.backup.page")

namespace {

    // What a worker step ended with: its value, the sentence of a refusal, or a failure
    // for the log (the page then shows its own sentence).
    template <typename T> struct Outcome {
        // Set only when work returned normally; refusal and failure then stay empty.
        std::optional<T> value;
        QString refusal;
        QString failure;
    };

    // Runs `work` on a thread of its own with its own connection to the database, then
    // hands the outcome to `done` on the page's thread.
    template <typename T>
    void runOnWorker(QObject* owner, const QString& databasePath, std::function<T(LocalDatabase*)> work,
        std::function<void(const Outcome<T>&)> done)
    {
        // Shared by the thread's lambda and the finished handler, so it outlives whichever of the
        // two ends last.
        auto outcome = std::make_shared<Outcome<T>>();
        QThread* worker = QThread::create([databasePath, work = std::move(work), outcome] {
            try {
                std::unique_ptr<LocalDatabase> database;
                // An empty path leaves database null. chooseFile passes one because reading a file
                // needs no database. require() turns the null into a failure for the steps that do
                // need it.
                if (!databasePath.isEmpty()) {
                    LocalDatabase::Options options;
                    options.checkIntegrity = false; // the program's own connection checked it
                    OpenResult opened = LocalDatabase::open(databasePath, options);
                    // An open failure becomes a std::runtime_error, so it lands in `failure` and
                    // the page shows its own fixed sentence.
                    if (!opened)
                        throw std::runtime_error(opened.error().detail.toStdString());
                    database = opened.take();
                }
                outcome->value = work(database.get());
            } catch (const UserError& refusal) {
                outcome->refusal = refusal.sentence();
            } catch (const std::exception& error) {
                outcome->failure = QString::fromUtf8(error.what());
            }
        });
        // With `owner` as the context object, `done` runs on the owner's thread, and it is dropped
        // if the owner is destroyed first. The second connection deletes the thread object once it
        // has finished.
        QObject::connect(worker, &QThread::finished, owner, [outcome, done = std::move(done)] { done(*outcome); });
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
    }

    LocalDatabase& require(LocalDatabase* database)
    {
        if (!database)
            throw std::runtime_error("the shop data on this computer is not open");
        return *database;
    }

} // namespace

// With no BackupContext the env is empty. auth is then null, so available() is false and every
// action returns at once.
BackupPage::BackupPage(QObject* parent)
    : BackupPage(BackupContext::instance() ? BackupContext::instance()->env() : BackupEnv {}, parent)
{
}

BackupPage::BackupPage(BackupEnv env, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
{
}

BackupPage::~BackupPage() = default;

QString BackupPage::businessId() const
{
    // Empty when there is no AuthStore or no signed-in session.
    return m_env.auth && m_env.auth->session() ? m_env.auth->session()->businessId() : QString();
}

QString BackupPage::businessName() const
{
    return m_env.auth && m_env.auth->session() ? m_env.auth->session()->businessName() : QString();
}

bool BackupPage::available() const
{
    return m_env.auth && m_env.auth->localShop();
}

QString BackupPage::title() const
{
    return QStringLiteral("Backup & restore");
}

QString BackupPage::explanation() const
{
    return QStringLiteral(
        "Your shop is stored on this computer only, so nothing is backed up for you. Save a backup file somewhere "
        "safe (a USB stick or your email), and use it to move your products, sales and stock history to another "
        "computer or to recover after a breakdown. Product photos and your logo are included, so the new computer "
        "looks exactly like this one.");
}

QString BackupPage::downloadLabel() const
{
    return m_preparing ? QStringLiteral("Preparing…") : QStringLiteral("Download backup");
}

QString BackupPage::lastSaved() const
{
    if (!m_lastSaved.isValid())
        return {};
    return QStringLiteral("Last backup saved %1.").arg(datetime::formatDateTime(m_lastSaved));
}

QString BackupPage::restoreLabel() const
{
    return m_restoring || m_reading ? QStringLiteral("Restoring…") : QStringLiteral("Restore from backup");
}

QString BackupPage::confirmTitle() const
{
    return QStringLiteral("Replace this computer's shop data?");
}

QString BackupPage::confirmLabel() const
{
    return m_restoring ? QStringLiteral("Restoring…") : QStringLiteral("Replace everything");
}

QStringList BackupPage::fileFilters() const
{
    return { QStringLiteral("Vendorquill backups (*.zip *.json)") };
}

void BackupPage::toastError(const QString& text)
{
    if (m_env.toasts)
        m_env.toasts->error(text);
}

void BackupPage::toastSuccess(const QString& text)
{
    if (m_env.toasts)
        m_env.toasts->success(text);
}

void BackupPage::download()
{
    // Refused while preparing or restoring, or for a shop not kept on this computer. A file read
    // may still be running.
    if (m_preparing || m_restoring || !available())
        return;
    m_preparing = true;
    emit changed();
    // Everything the worker needs is copied here on the page's thread, so the worker lambda
    // touches no member of the page.
    const QString business = businessId();
    const QString name = businessName();
    const QString folder = m_env.downloadFolder;
    // Read once, so the file name and exportedAt come from the same moment.
    const QDateTime now = m_env.clock();
    runOnWorker<SavedBackup>(
        this, m_env.databasePath,
        [business, name, folder, now](LocalDatabase* database) {
            return saveBackup(require(database), business, name, folder, now);
        },
        [this](const Outcome<SavedBackup>& outcome) {
            m_preparing = false;
            if (outcome.value) {
                // Stamped with a fresh clock reading when the result arrives, not with the `now`
                // the records were taken at.
                m_lastSaved = m_env.clock();
                toastSuccess(QStringLiteral("Backup downloaded"));
            } else {
                // A refusal is logged together with the failure, because this step shows one fixed
                // sentence either way.
                qCWarning(lcBackupPage).noquote() << "Making a backup failed:" << outcome.failure << outcome.refusal;
                toastError(QString::fromLatin1(message::kCouldNotPrepare));
            }
            emit changed();
            emit settled();
        });
}

void BackupPage::chooseFile(const QUrl& file)
{
    // Not guarded by m_preparing, so a file can be read while a backup is being made.
    if (m_reading || m_restoring || !available())
        return;
    // A URL that is not a local file is passed on as its text.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty())
        return;
    m_reading = true;
    emit changed();
    const QString business = businessId();
    runOnWorker<BackupSummary>(
        this, {}, [path, business](LocalDatabase*) { return readBackup(path, business); },
        [this, path](const Outcome<BackupSummary>& outcome) {
            m_reading = false;
            if (outcome.value) {
                // Keeping the path is what makes confirming() true and opens the confirmation.
                m_chosenPath = path;
                // exportedAt.left(10) keeps the first ten characters, the date part of the ISO
                // timestamp.
                m_confirmText = QStringLiteral("The backup was taken on %1 and holds %2. Everything currently on this "
                                               "computer for this business is deleted and replaced. This cannot be "
                                               "undone.")
                                    .arg(outcome.value->exportedAt.left(10), countsText(outcome.value->counts));
            } else if (!outcome.refusal.isEmpty()) {
                toastError(outcome.refusal);
            } else {
                qCWarning(lcBackupPage).noquote() << "Reading a backup failed:" << outcome.failure;
                toastError(QString::fromLatin1(message::kCouldNotRead));
            }
            emit changed();
            emit settled();
        });
}

void BackupPage::cancelRestore()
{
    // While a restore runs the confirmation stays open; the restore's outcome clears it.
    if (m_restoring)
        return;
    m_chosenPath.clear();
    m_confirmText.clear();
    emit changed();
}

void BackupPage::confirmRestore()
{
    // Needs a path left by a successful chooseFile; m_reading is not checked here.
    if (m_restoring || m_chosenPath.isEmpty())
        return;
    m_restoring = true;
    emit changed();
    // Copied before the worker starts, so later changes to m_chosenPath do not reach it.
    const QString path = m_chosenPath;
    const QString business = businessId();
    runOnWorker<BackupSummary>(
        this, m_env.databasePath,
        [path, business](LocalDatabase* database) { return restoreBackup(require(database), path, business); },
        [this](const Outcome<BackupSummary>& outcome) {
            m_restoring = false;
            if (outcome.value) {
                // The state is cleared and changed() and settled() are emitted before reload, so
                // listeners see the finished state first.
                m_chosenPath.clear();
                m_confirmText.clear();
                toastSuccess(QStringLiteral("Backup restored"));
                emit changed();
                emit settled();
                if (m_env.reload)
                    m_env.reload();
                return;
            }
            // The page stays as it was; the file is let go with the confirmation.
            m_chosenPath.clear();
            m_confirmText.clear();
            if (!outcome.refusal.isEmpty()) {
                toastError(outcome.refusal);
            } else {
                qCWarning(lcBackupPage).noquote() << "Restoring a backup failed:" << outcome.failure;
                toastError(QString::fromLatin1(message::kCouldNotRestore));
            }
            emit changed();
            emit settled();
        });
}

} // namespace vq::backup
