/*
 * Keeps the window's current resolution and publishes it through navigated. navigate resolves a
 * URL against the route table using the signed-in session, while holdAt pins every later
 * navigation to one screen. Screen names map to QML files found once in the resource tree, with a
 * placeholder when a file is absent. The constructor watches the auth store so that signing out
 * while in the shell goes to the login route.
 */
#include "Router.h"

#include "AuthStore.h"

#include <QDirIterator>
#include <QUrlQuery>

namespace vq {

namespace {
Router* s_instance = nullptr;

// "app-product-list" lives in "ProductListScreen.qml" of its subsystem's module.
QString fileNameFor(const QString& screen)
{
    // e.g. "app-product-list" drops "app", capitalises "product" and "list", and gives
    // ProductListScreen.qml.
    QString name;
    for (const QString& word : screen.split('-', Qt::SkipEmptyParts).mid(1))
        name += word.left(1).toUpper() + word.mid(1);
    return name + QStringLiteral("Screen.qml");
}

const QHash<QString, QUrl>& screenFiles()
{
    // Scanned once per process. Keys are bare file names, so when two modules hold the same file
    // name, only one of them is kept.
    static const QHash<QString, QUrl> files = [] {
        QHash<QString, QUrl> found;
        QDirIterator it(QStringLiteral(":/Vendorquill"), {QStringLiteral("*Screen.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // it.next() returns a path starting with ":", so prefixing "qrc" gives a qrc: URL.
            found.insert(it.fileName(), QUrl(QStringLiteral("qrc") + file));
        }
        return found;
    }();
    return files;
}
} // namespace

Router::Router(AuthStore* auth, bool desktop, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_desktop(desktop)
{
    // Signing out anywhere leaves the shell at once; the guards decide the rest.
    connect(m_auth, &AuthStore::changed, this, [this] {
        if (!m_auth->signedIn() && inShell())
            navigate(QStringLiteral("/login"));
    });
}

Router* Router::create(QQmlEngine*, QJSEngine*)
{
    // Keeps QML from taking ownership and deleting the C++ router. setInstance must run before the
    // engine asks for the singleton, or QML gets null.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void Router::setInstance(Router* router) { s_instance = router; }
Router* Router::instance() { return s_instance; }

void Router::holdAt(const QString& path, const QString& screen)
{
    Route held;
    held.path = path;
    held.screen = screen;
    m_held = held;
    navigate(QString());
}

void Router::navigate(const QString& url)
{
    if (m_held) {
        // A held route ignores the url and the session; it resolves straight to the held screen
        // with no query or params.
        m_resolution = Resolution { '/' + m_held->path, QString(), &*m_held, {} };
        emit navigated();
        return;
    }
    const auto& session = m_auth->session();
    // When nobody is signed in, the guards see a null session.
    m_resolution = resolveRoute(url, session ? &*session : nullptr, m_desktop);
    emit navigated();
}

void Router::goHome()
{
    const auto& session = m_auth->session();
    if (!session) {
        navigate(QStringLiteral("/login"));
        return;
    }
    const access::Access a = session->effectiveAccess();
    navigate(access::homeRouteFor(session->userRole(), &a));
}

QString Router::screen() const { return m_resolution.route ? m_resolution.route->screen : QString(); }

QUrl Router::screenUrl() const { return urlForScreen(screen()); }

QUrl Router::urlForScreen(const QString& screen)
{
    const QUrl url = screenFiles().value(fileNameFor(screen));
    return url.isEmpty() ? QUrl(QStringLiteral("qrc:/Vendorquill/Core/PlaceholderScreen.qml")) : url;
}

bool Router::hasScreen(const QString& screen)
{
    return screenFiles().contains(fileNameFor(screen));
}

QVariantMap Router::params() const
{
    QVariantMap out;
    // Route params become a QVariantMap for QML, e.g. slug → "milk".
    for (auto it = m_resolution.params.cbegin(); it != m_resolution.params.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QVariantMap Router::query() const
{
    QVariantMap out;
    // Values are fully decoded; when a key repeats, the last value wins in the map.
    for (const auto& [key, value] : QUrlQuery(m_resolution.query).queryItems(QUrl::FullyDecoded))
        out.insert(key, value);
    return out;
}

} // namespace vq
