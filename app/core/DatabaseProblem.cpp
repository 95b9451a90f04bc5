/*
 * Keeps the first failure to open the local database and shows it to QML as a singleton.
 * setInstance stores the object that create later hands to the engine, marked as owned by C++.
 * report records the first error and the folder of the file, then emits changed. The title,
 * message, detail and location properties read that stored error, and all of them stay empty until
 * report runs.
 */
#include "DatabaseProblem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vq {

namespace {
// create returns whatever this holds, so setInstance must run before QML first reaches the
// singleton.
DatabaseProblem* s_instance = nullptr;
} // namespace

DatabaseProblem::DatabaseProblem(QObject* parent)
    : QObject(parent)
{
}

DatabaseProblem* DatabaseProblem::create(QQmlEngine*, QJSEngine*)
{
    // With C++ ownership the engine never deletes an object it did not create.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void DatabaseProblem::setInstance(DatabaseProblem* problem) { s_instance = problem; }

void DatabaseProblem::report(const OpenError& error, const QString& path)
{
    // A later report is dropped without a signal, so the first cause stays on screen.
    if (m_error)
        return;
    m_error = error;
    // The folder, not the file: "C:/shop/data.db" gives "C:\shop" on Windows.
    m_location = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    emit changed();
}

std::optional<OpenError::Kind> DatabaseProblem::kind() const
{
    if (!m_error)
        return std::nullopt;
    return m_error->kind;
}

QString DatabaseProblem::title() const
{
    if (!m_error)
        return {};
    switch (m_error->kind) {
    case OpenError::Kind::CannotOpen:
        return QStringLiteral("The shop data cannot be opened");
    case OpenError::Kind::NotADatabase:
        return QStringLiteral("This is not Vendorquill's shop data");
    case OpenError::Kind::Corrupt:
        return QStringLiteral("The shop data is damaged");
    case OpenError::Kind::TooNew:
        return QStringLiteral("Vendorquill needs an update");
    case OpenError::Kind::UpgradeFailed:
        return QStringLiteral("The shop data could not be brought up to date");
    }
    // Reached only for a kind value outside the listed enumerators.
    return {};
}

void DatabaseProblem::quit()
{
    QCoreApplication::quit();
}

} // namespace vq
