/*
 * Implements the two places sign-in secrets are kept and the choice between them. The keychain
 * store puts every write, remove and read on one deque and runs a single QKeychain job at a time;
 * each job's finished handler pops the front op, hands a read's value to its callback if the
 * caller's context still lives, and starts the next op. readNow and the destructor spin local
 * event loops, bounded by kWaitLimitMs, so start-up and shutdown can wait on that queue. The file
 * store reloads the whole JSON object on every call and rewrites it on each change, keeping
 * owner-only permissions. openSecretStore probes the keychain once and falls back to the file.
 */
#include "SecretStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <deque>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcSecrets, "vq.secrets")

namespace vq {

namespace {

    // How long start-up waits for the credential store before giving up on it. Only the
    // probe and start-up reads wait; everything else is queued.
    constexpr int kWaitLimitMs = 10000;

    // Readable names for the log; the return after the switch covers values outside the listed
    // enumerators.
    const char* errorName(QKeychain::Error error)
    {
        switch (error) {
        case QKeychain::NoError:
            return "no error";
        case QKeychain::EntryNotFound:
            return "entry not found";
        case QKeychain::CouldNotDeleteEntry:
            return "could not delete";
        case QKeychain::AccessDeniedByUser:
            return "access denied by the user";
        case QKeychain::AccessDenied:
            return "access denied";
        case QKeychain::NoBackendAvailable:
            return "no credential store available";
        case QKeychain::NotImplemented:
            return "not implemented";
        case QKeychain::OtherError:
            return "other error";
        }
        return "unknown error";
    }

    // Runs one job and waits for it on a local event loop, at most kWaitLimitMs.
    // Answers false when it did not finish in time.
    bool runAndWait(QKeychain::Job* job)
    {
        QEventLoop loop;
        bool finished = false;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(kWaitLimitMs, &loop, &QEventLoop::quit);
        job->start();
        // The job may finish inside start(); exec() clears an earlier quit(), so without this
        // check the loop would run until the timer ended it.
        if (!finished)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return finished;
    }

} // namespace

// ---- KeychainSecretStore ----

struct KeychainSecretStore::Op {
    // watched tells "no context was given" apart from "the context was given and has since been
    // destroyed", since the QPointer is null in both cases.
    enum class Kind { Write, Remove, Read } kind;
    QString key;
    QString value;
    QPointer<QObject> context;
    bool watched = false;
    ReadDone done;
};

// running is true while the front op's job is in flight; that op stays in the deque until its job
// finishes, so an empty deque means nothing is pending.
struct KeychainSecretStore::Queue {
    std::deque<Op> ops;
    bool running = false;
};

KeychainSecretStore::KeychainSecretStore(QString service, QObject* parent)
    : SecretStore(parent)
    , m_service(std::move(service))
    , m_queue(std::make_unique<Queue>())
{
}

// Polls every 5 ms until the queue is empty, giving up after kWaitLimitMs so a store that never
// answers cannot keep the program from closing.
KeychainSecretStore::~KeychainSecretStore()
{
    // Writes asked for just before the program closes (a sign-in, a sign-out) still
    // reach the credential store.
    if (m_queue->ops.empty())
        return;
    QEventLoop loop;
    QTimer::singleShot(kWaitLimitMs, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (m_queue->ops.empty())
            loop.quit();
    });
    poll.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool KeychainSecretStore::probe(const QString& service, QString* reason)
{
    const QString key = QStringLiteral("probe");
    // A fresh random value, so a matching read-back proves this run's write reached the store
    // rather than a leftover entry.
    const QString value = QString::number(QRandomGenerator::system()->generate64(), 16);

    auto fail = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };

    {
        QKeychain::WritePasswordJob job(service);
        // Jobs live on the stack and are not auto-deleted, so their error and data can still be
        // read after finished.
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        job.setTextData(value);
        if (!runAndWait(&job))
            return fail(QStringLiteral("the credential store did not answer"));
        if (job.error() != QKeychain::NoError)
            return fail(QStringLiteral("writing failed (%1: %2)")
                            .arg(QString::fromLatin1(errorName(job.error())), job.errorString()));
    }
    {
        QKeychain::ReadPasswordJob job(service);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        if (!runAndWait(&job))
            return fail(QStringLiteral("the credential store did not answer"));
        if (job.error() != QKeychain::NoError || job.textData() != value)
            return fail(QStringLiteral("reading back failed (%1)").arg(QString::fromLatin1(errorName(job.error()))));
    }
    {
        QKeychain::DeletePasswordJob job(service);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        // The result of the cleanup is ignored: the probe has already passed once the read-back
        // matched. The probe can block for up to about three times kWaitLimitMs.
        runAndWait(&job);
    }
    return true;
}

void KeychainSecretStore::write(const QString& key, const QString& value)
{
    // Fields in declaration order: kind, key, value, context, watched, done.
    enqueue(Op { Op::Kind::Write, key, value, {}, false, {} });
}

void KeychainSecretStore::remove(const QString& key)
{
    enqueue(Op { Op::Kind::Remove, key, {}, {}, false, {} });
}

void KeychainSecretStore::read(const QString& key, QObject* context, ReadDone done)
{
    enqueue(Op { Op::Kind::Read, key, {}, QPointer<QObject>(context), context != nullptr, std::move(done) });
}

std::optional<QString> KeychainSecretStore::readNow(const QString& key)
{
    std::optional<QString> answer;
    bool answered = false;
    QEventLoop loop;
    // The loop is the context: if the wait times out and readNow returns, the loop is destroyed,
    // the QPointer becomes null, and the late callback is skipped, so the references it captured
    // to these locals are never used.
    read(key, &loop, [&](std::optional<QString> value) {
        answer = std::move(value);
        answered = true;
        loop.quit();
    });
    QTimer::singleShot(kWaitLimitMs, &loop, &QEventLoop::quit);
    // The answer may already have arrived synchronously inside read().
    if (!answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!answered)
        qCWarning(lcSecrets) << "the credential store did not answer in time";
    return answer;
}

void KeychainSecretStore::enqueue(Op op)
{
    m_queue->ops.push_back(std::move(op));
    runNext();
}

void KeychainSecretStore::runNext()
{
    // Only one job runs at a time; an op queued meanwhile is started by the finished handler's own
    // call to runNext.
    if (m_queue->running || m_queue->ops.empty())
        return;
    m_queue->running = true;
    const Op& op = m_queue->ops.front();

    QKeychain::Job* job = nullptr;
    switch (op.kind) {
    case Op::Kind::Write: {
        auto* w = new QKeychain::WritePasswordJob(m_service, this);
        w->setTextData(op.value);
        job = w;
        break;
    }
    case Op::Kind::Remove:
        job = new QKeychain::DeletePasswordJob(m_service, this);
        break;
    case Op::Kind::Read:
        job = new QKeychain::ReadPasswordJob(m_service, this);
        break;
    }
    // The job deletes itself after finished; it is also a child of this store.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(op.key);
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* finished) {
        // The front op belongs to this job because only one job is ever in flight.
        Op done = std::move(m_queue->ops.front());
        m_queue->ops.pop_front();
        // Cleared before the callback, so an op queued from inside the callback can start at once;
        // the runNext below then returns early.
        m_queue->running = false;

        const QKeychain::Error error = finished->error();
        // A missing entry is not logged; the log names the key, never the value.
        const bool missing = error == QKeychain::EntryNotFound;
        if (error != QKeychain::NoError && !missing)
            qCWarning(lcSecrets).noquote() << "credential store:" << errorName(error) << "for" << done.key;

        // A read without a context always gets its answer; one with a context is skipped once that
        // object is gone.
        if (done.kind == Op::Kind::Read && done.done && (!done.watched || done.context)) {
            std::optional<QString> value;
            if (error == QKeychain::NoError)
                value = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
            done.done(std::move(value));
        }
        runNext();
    });
    job->start();
}

// ---- FileSecretStore ----

FileSecretStore::FileSecretStore(QString path, QObject* parent)
    : SecretStore(parent)
    , m_path(std::move(path))
{
}

QJsonObject FileSecretStore::load() const
{
    QFile file(m_path);
    // A missing or unopenable file counts as empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcSecrets).noquote() << "the secrets file" << m_path << "cannot be read; it counts as empty";
        // A corrupt file also counts as empty, so the next write replaces it with a file holding
        // only the new entry.
        return {};
    }
    return doc.object();
}

void FileSecretStore::save(const QJsonObject& entries)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcSecrets).noquote() << "cannot create" << folder;
        return;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the previous file in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcSecrets).noquote() << "cannot write" << m_path << file.errorString();
        return;
    }
    // Narrowed before a byte is written, so the secrets are never readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    if (!file.commit())
        qCWarning(lcSecrets).noquote() << "cannot write" << m_path << file.errorString();
    // Set again on the final path once the commit has renamed the file into place.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void FileSecretStore::write(const QString& key, const QString& value)
{
    QJsonObject entries = load();
    entries.insert(key, value);
    save(entries);
}

void FileSecretStore::remove(const QString& key)
{
    QJsonObject entries = load();
    // Removing an absent key writes nothing, so it never creates the file.
    if (!entries.contains(key))
        return;
    entries.remove(key);
    save(entries);
}

void FileSecretStore::read(const QString& key, QObject* context, ReadDone done)
{
    const std::optional<QString> value = readNow(key);
    QPointer<QObject> guard(context);
    const bool watched = context != nullptr;
    // The value is read now but delivered on the event loop, so callers always get the answer
    // later, as the keychain store answers.
    QTimer::singleShot(0, this, [guard, watched, value, done = std::move(done)] {
        if (watched && !guard)
            return;
        done(value);
    });
}

std::optional<QString> FileSecretStore::readNow(const QString& key)
{
    const QJsonValue value = load().value(key);
    // A value that is not a string counts as missing.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// ---- choosing ----

QString defaultSecretFallbackPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/credentials.json");
}

std::unique_ptr<SecretStore> openSecretStore(const QString& service, const QString& fallbackPath)
{
    QString reason;
    if (KeychainSecretStore::probe(service, &reason))
        return std::make_unique<KeychainSecretStore>(service);
    // Said once per start: the fallback is a deliberate choice, not a recurring fault.
    qCWarning(lcSecrets).noquote() << "No credential store answered (" + reason + "); sign-in secrets are kept in"
                                   << fallbackPath << "readable only by this user.";
    return std::make_unique<FileSecretStore>(fallbackPath);
}

} // namespace vq
