// Vendorquill: the counter program. Builds the host, the application's services
// and the main window, then runs until the window closes.

#include "ActiveBranch.h"
#include "AppContext.h"
#include "AuthStore.h"
#include "BackupContext.h"
#include "CatalogueContext.h"
#include "PhotoImages.h"
#include "CustomersContext.h"
#include "StaffContext.h"
#include "CustomerScreenContext.h"
#include "CustomerWindow.h"
#include "DemoMonth.h"
#include "DesktopHostBridge.h"
#include "DevicePins.h"
#include "DeviceSessions.h"
#include "KeyValueStore.h"
#include "LocalDatabase.h"
#include "MoveContext.h"
#include "Router.h"
#include "ReceiptsContext.h"
#include "ReportsContext.h"
#include "ReturnsContext.h"
#include "SecretStore.h"
#include "SellingContext.h"
#include "SettingsContext.h"
#include "ShiftStore.h"
#include "ShiftsContext.h"
#include "SignInService.h"
#include "Session.h"
#include "SingleInstance.h"
#include "StockContext.h"
#include "SystemNotifier.h"
#include "SyncContext.h"
#include "SyncLoop.h"
#include "Tax.h"
#include "TillModel.h"
#include "UpdateBanner.h"
#include "Updater.h"
#include "WindowPlacement.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <optional>

// Static QML plugins must be imported by name, so that their modules are linked in and registered
// before the engine loads Main.qml.
Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_LabelsPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_SellingPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ShiftsPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ReceiptsPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_CustomersPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ReportsPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ReturnsPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_BranchesPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_StockPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_CustomerScreenPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_BackupPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ImportPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_MovingPlugin)

namespace {

// A session for looking at signed-in screens offscreen; never kept anywhere. A manager
// is what the service issues for one: a cashier whose shop role is the Manager preset.
vq::Session previewSession(const QString& who, const QString& mode)
{
    // Any value other than manager is used directly as the role, so owner and cashier become those
    // roles.
    const bool manager = who == QLatin1String("manager");
    vq::Session s;
    s.accessToken = QStringLiteral("preview");
    s.user = {{"id", "preview-" + who},
              {"businessId", "preview-shop"},
              {"name", who == "owner" ? "Ama Owusu" : manager ? "Abena Sarpong" : "Kofi Mensah"},
              {"phone", who == "owner" ? "0244000001" : manager ? "0244000002" : "0244000003"},
              {"role", manager ? vq::access::kCashierRole : who}};
    // "moving-up" and "moving-down" show a shop in the middle of a move.
    const bool movingUp = mode == QLatin1String("moving-up");
    const bool movingDown = mode == QLatin1String("moving-down");
    s.business = {{"id", "preview-shop"}, {"name", "Adom Provisions"},
                  {"mode", movingUp ? QStringLiteral("cloud") : movingDown ? QStringLiteral("local") : mode},
                  {"cloudUploadPending", movingUp}, {"localDownloadPending", movingDown}};
    // Only the plain cloud mode gets the tax settings; the two moving modes are sent as cloud or
    // local but skip this block.
    if (mode == QLatin1String("cloud")) {
        // Like the demo cloud shop: VAT-registered, so its receipts carry the tax block.
        vq::TaxSettings tax = vq::defaultTaxSettings();
        tax.enabled = true;
        s.business.insert(QStringLiteral("tax"), tax.toJson());
        s.business.insert(QStringLiteral("taxIdentity"),
                          QJsonObject{{"tin", "C0012345678"}, {"vatRegistrationNumber", "C0012345678"}});
    }
    // A manager is a cashier-role user whose access is built from a role record carrying the
    // manager preset's permissions.
    if (manager) {
        vq::access::Role role;
        role.id = "preset-manager";
        role.name = "Manager";
        role.preset = "manager";
        role.permissions = vq::access::managerPresetKeys();
        s.access = vq::access::buildAccess(vq::access::kCashierRole, &role);
    }
    return s;
}

// A demo shop's first sign-in on this device: the catalogue, then a month of trading
// through it, sold by the person signed in and two helpers of the shop.
void fillDemoShop(vq::AppContext& context, vq::catalogue::CatalogueContext& catalogue)
{
    // The catalogue is seeded before the session and database checks, so it is filled even when
    // the month of trading can't be.
    catalogue.seedDemoCatalogue();
    const auto& session = context.auth().session();
    if (!session || !context.database())
        return;
    const QString shop = session->businessId();
    // Each helper's id is a name-based version-5 UUID of the shop id and the helper's label, so
    // one shop always gets the same helper ids on any device and in any run.
    const auto helper = [&shop](const char* who) {
        static const QUuid demoPeople(QStringLiteral("{6f1d2c3b-4a59-4e8d-9c7b-1a2b3c4d5e6f}"));
        return QUuid::createUuidV5(demoPeople, shop + QLatin1Char(':') + QLatin1String(who)).toString(QUuid::WithoutBraces);
    };
    vq::history::DemoMonthInput input;
    input.businessId = shop;
    input.sellers = { { session->userId(), session->userName() }, { helper("manager"), QStringLiteral("Abena Darko") },
        { helper("cashier"), QStringLiteral("Kofi Addo") } };
    // Taken from the signed-in shop's business record, so the demo sales follow that shop's tax
    // settings.
    input.tax = session->business.value(QLatin1String("tax")).toObject();
    input.now = QDateTime::currentDateTimeUtc();
    // seedDemoMonth may throw; the failure is only logged, and the seeded catalogue stays.
    try {
        const vq::history::DemoMonthResult month = vq::history::seedDemoMonth(*context.database(), input);
        qInfo("The demo shop traded for a month: %d sales, %d on credit, %d payments, %d void, %d return, %d shifts, "
              "%d activity entries",
            month.sales, month.creditSales, month.payments, month.voids, month.returns, month.shifts, month.activity);
    } catch (const std::exception& error) {
        qWarning("Could not fill the demo shop's month of sales: %s", error.what());
    }
}

// Reads the VmRSS line of /proc/self/status; for example "VmRSS:   123456 kB" gives 123456. It
// returns -1 when the file can't be opened, as on a system without /proc, or when the line is
// missing.
long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Must be set before any QQuickWindow is made; the windows then get no alpha channel.
    QQuickWindow::setDefaultAlphaBuffer(false);
    // A widgets application, because receipts printed through this computer's printer
    // open the system print dialog.
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("com.tillharbour.desktop"));
    QCoreApplication::setApplicationName(QStringLiteral("Vendorquill"));
    // Also the text that --version prints.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.9"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vendorquill point of sale"));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Render a route offscreen and save it as a PNG."), QStringLiteral("file"));
    QCommandLineOption route(QStringLiteral("route"), QStringLiteral("The route to open (with --screenshot)."), QStringLiteral("path"), QStringLiteral("/"));
    QCommandLineOption as(QStringLiteral("as"), QStringLiteral("Preview signed in as owner, manager or cashier (with --screenshot)."), QStringLiteral("role"));
    QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("The preview shop's mode: cloud or local."), QStringLiteral("mode"), QStringLiteral("cloud"));
    QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size for --screenshot, e.g. 1280x800."), QStringLiteral("WxH"), QStringLiteral("1280x800"));
    QCommandLineOption selfTest(QStringLiteral("self-test"), QStringLiteral("Load every screen offscreen and fail on any QML warning."));
    QCommandLineOption startupReport(QStringLiteral("startup-report"), QStringLiteral("Print the time to the first frame and resident memory, then quit."));
    QCommandLineOption demoData(QStringLiteral("demo-data"), QStringLiteral("Fill the preview shop with a demo catalogue (with --screenshot and --as)."));
    QCommandLineOption demoCatalogue(QStringLiteral("demo-catalogue"), QStringLiteral("Give a shop that has no products on this device the demo catalogue when someone signs in."));
    QCommandLineOption sell(QStringLiteral("sell"), QStringLiteral("Sell two demo products before the screenshot, to see the receipt (with --demo-data)."));
    QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Open the shop data file at this path instead of this computer's own (or, with --screenshot, a scratch one)."), QStringLiteral("path"));
    QCommandLineOption openPanel(QStringLiteral("open"), QStringLiteral("Open a dialog or panel of the screen before the screenshot, by its name (app-start-shift, app-manager-approval)."), QStringLiteral("name"));
    QCommandLineOption emailPending(QStringLiteral("email-pending"), QStringLiteral("Preview a shop whose owner has not yet confirmed the email (with --as)."));
    parser.addOptions({screenshot, route, as, mode, size, selfTest, startupReport, demoData, demoCatalogue, database, sell, openPanel, emailPending});
    // Exits the program itself for --help, --version and unknown options.
    parser.process(app);

    // Both screenshot and self-test runs take the offscreen path: no single-instance lock, scratch
    // storage, no notifier, no sync.
    const bool offscreenRun = parser.isSet(screenshot) || parser.isSet(selfTest);
    // Held until the program ends. Previews use scratch storage and may run beside a till.
    std::unique_ptr<vq::SingleInstance> instance;
    if (!offscreenRun) {
        instance = std::make_unique<vq::SingleInstance>(vq::SingleInstance::defaultLockPath());
        // A second instance prints the message and, where there is a real display, also shows it
        // in a dialog. It then exits with 1 before any storage is opened.
        if (instance->acquire() == vq::SingleInstance::Outcome::AlreadyRunning) {
            std::fprintf(stderr, "%s\n", qPrintable(vq::SingleInstance::kAlreadyRunning));
            const QString platform = QGuiApplication::platformName();
            if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
                QMessageBox::information(nullptr, QStringLiteral("Vendorquill"), vq::SingleInstance::kAlreadyRunning);
            return 1;
        }
    }
    // Lives until main returns, when the directory and the preview files in it are removed.
    QTemporaryDir scratch;
    // The updater and its pending-update slot come first, then the commands that use it.
    vq::host::Updater updater(vq::host::UpdateConfig::builtIn(), &vq::host::Updater::launchInstaller,
        [] { QCoreApplication::quit(); });
    vq::host::DesktopHostBridge host;
    // Installed before the context and the screens are built on the bridge.
    updater.installOn(host);
    vq::AppContext::Options options;
    options.host = &host;
    if (offscreenRun) {
        // Previews never read or write the real shop's storage.
        options.storage = std::make_unique<vq::KeyValueStore>(scratch.filePath(QStringLiteral("preview.ini")));
        options.secrets = std::make_unique<vq::FileSecretStore>(scratch.filePath(QStringLiteral("credentials.json")));
        if (parser.isSet(database)) {
            options.databasePath = parser.value(database);
        } else if (auto opened = vq::LocalDatabase::open(scratch.filePath(QStringLiteral("tillharbour")))) {
            options.database = opened.take();
        }
        options.startBackgroundWork = false;
    }
    // A real run can also be pointed at another data file in place of this computer's own.
    if (!offscreenRun && parser.isSet(database))
        options.databasePath = parser.value(database);
    vq::AppContext context(std::move(options));
    context.exposeToQml();
    // Previews never ask the update server.
    vq::UpdateBanner updateBanner(offscreenRun ? nullptr : &host, &context.toasts());
    vq::UpdateBanner::setInstance(&updateBanner);
    if (offscreenRun) {
        // People who have used this (scratch) device, so the PIN screen shows a list.
        for (const char* role : {"owner", "manager", "cashier"})
            context.signIn().deviceSessions().remember(previewSession(QString::fromLatin1(role), parser.value(mode)));
        // Only the owner and the cashier get PIN 1234 on the scratch device; the manager gets
        // none.
        context.signIn().pins().setPinNow(QStringLiteral("preview-owner"), QStringLiteral("preview-shop"), QStringLiteral("1234"));
        context.signIn().pins().setPinNow(QStringLiteral("preview-cashier"), QStringLiteral("preview-shop"), QStringLiteral("1234"));
    }
    vq::catalogue::CatalogueContext catalogue(context);
    vq::till::SellingContext selling(context, &catalogue.activeBranch());
    // The function reads the active branch each time it is called, so a branch change reaches
    // shifts without any new connection.
    vq::shifts::ShiftsContext shifts(context, [branch = &catalogue.activeBranch()] { return branch->activeBranchId(); });
    // Opening or closing a shift tells the till to check its open shift again.
    QObject::connect(&shifts.store(), &vq::shifts::ShiftStore::shiftChanged, &selling.till(),
        &vq::till::TillModel::openShiftMayHaveChanged);
    vq::customers::CustomersContext customers(context, &catalogue.activeBranch());
    vq::staff::StaffContext staff(context, &catalogue.activeBranch());
    // Previews never reach the desktop's notifications.
    std::optional<vq::host::SystemNotifier> notifier;
    if (!offscreenRun)
        notifier.emplace();
    // The stock context gets a null notifier in previews, so stock alerts there never reach the
    // desktop.
    vq::stock::StockContext stock(context, catalogue, notifier ? &*notifier : nullptr);
    // Previews show screens only: they never reach the service.
    std::optional<vq::sync::SyncContext> sync;
    if (!offscreenRun)
        sync.emplace(context, &catalogue.recentlySynced());
    // Without sync the settings context gets no pending-settings queue.
    vq::settings::SettingsContext settings(context, sync ? &sync->pendingSettings() : nullptr);
    // Only when sync runs and has a loop: each cycle that pushed at least one change tells the
    // staff context.
    if (sync && sync->loop())
        QObject::connect(sync->loop(), &vq::sync::SyncLoop::cycleFinished, &staff, [&staff](const vq::sync::CycleResult& cycle) {
            if (cycle.pushed > 0)
                emit staff.changesPushed();
        });
    vq::moving::MoveContext moving(context, sync ? sync->loop() : nullptr);
    selling.exposeToQml();
    shifts.exposeToQml();
    vq::customerscreen::CustomerScreenContext customerScreen(context, selling.till());
    customerScreen.exposeToQml();
    vq::receipts::ReceiptsContext receipts(context);
    receipts.setCheckout(&selling.till().store());
    receipts.exposeToQml();
    vq::reports::ReportsContext reports(context, &catalogue.activeBranch());
    vq::returns::ReturnsContext returns(context);
    // A restored shop is read afresh by every screen and cache: the program starts again
    // on it, once the toast that says so has been seen.
    bool restartAfterRestore = false;
    // A restore sets the flag and quits after 1500 ms so that the toast can be seen. Once exec
    // returns, main starts the program again.
    vq::backup::BackupContext backups(context, [&] {
        restartAfterRestore = true;
        QTimer::singleShot(1500, &app, &QCoreApplication::quit);
    });
    // The preview session is restored before the demo data below, so that fillDemoShop finds a
    // signed-in shop.
    if (offscreenRun && parser.isSet(as)) {
        vq::Session preview = previewSession(parser.value(as), parser.value(mode));
        if (parser.isSet(emailPending)) {
            preview.user.insert(QStringLiteral("email"), QStringLiteral("ama@adomprovisions.com"));
            preview.business.insert(QStringLiteral("emailVerificationPending"), true);
        }
        context.auth().sessionRestored(preview);
    }
    if (offscreenRun && parser.isSet(as) && parser.isSet(demoData))
        fillDemoShop(context, catalogue);
    // Runs on every auth change but fills only a local shop with no products. After the first fill
    // the shop has products, so later sign-ins leave it alone.
    if (parser.isSet(demoCatalogue) && context.database()) {
        // A local demo shop starts empty on a new device; filling it once on the first
        // sign-in lets a new user sell straight away and look back on a month of sales.
        // Shops with products are left alone, and a cloud shop's catalogue and month come
        // from the service (its devices would otherwise each add their own).
        QObject::connect(&context.auth(), &vq::AuthStore::changed, &catalogue, [&context, &catalogue] {
            const auto& session = context.auth().session();
            if (session && session->mode() == QLatin1String("local")
                && context.database()->forBusiness(session->businessId()).count(vq::Table::Products) == 0)
                fillDemoShop(context, catalogue);
        });
    }

    QQmlApplicationEngine engine;
    // Our QML modules live under qrc:/Vendorquill/...; screens of one module import another.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Product photos held in the device database, shown by every screen.
    vq::photos::PhotoImages::ensureProvider(&engine);
    // The self-test's exit code rests on this count; every warning is also printed to stderr.
    int qmlWarnings = 0;
    QObject::connect(&engine, &QQmlApplicationEngine::warnings, [&](const QList<QQmlError>& warnings) {
        qmlWarnings += warnings.size();
        for (const QQmlError& w : warnings)
            std::fprintf(stderr, "QML: %s\n", qPrintable(w.toString()));
    });
    // Worked out in every run but applied only to a real one; previews keep the size Main.qml
    // gives.
    const vq::host::Placement placement = vq::host::startingPlacement(context.storage());
    if (!offscreenRun) {
        const QRect& g = placement.geometry;
        // Initial properties must be set before load, so the window is created with this geometry
        // from the start.
        engine.setInitialProperties({ { "x", g.x() }, { "y", g.y() }, { "width", g.width() }, { "height", g.height() } });
    }
    engine.load(QUrl(QStringLiteral("qrc:/Vendorquill/Core/Main.qml")));
    // An empty root list means Main.qml failed to load; the QML errors have already been printed
    // by the warnings handler.
    if (engine.rootObjects().isEmpty()) {
        std::fprintf(stderr, "Vendorquill could not load its main window.\n");
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    // The customer's window is made in the same engine, so both windows share the theme
    // and the channel between them stays inside this program.
    vq::host::CustomerWindow customerWindow([&engine](QString* error) -> QWindow* {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vendorquill/CustomerScreen/CustomerScreenWindow.qml")));
        QObject* made = component.create();
        auto* customer = qobject_cast<QQuickWindow*>(made);
        if (!customer) {
            delete made;
            *error = component.errorString();
        }
        return customer;
    }, window);
    // The bridge routes the open_customer_screen command to the customer window's handler.
    host.setHandler(QStringLiteral("open_customer_screen"), customerWindow.handler());
    std::optional<vq::host::WindowKeeper> windowKeeper;
    if (notifier)
        notifier->setWindow(window);
    if (!offscreenRun) {
        // The windowed geometry was already set through the initial properties; only the maximized
        // state is applied here.
        if (placement.maximized)
            window->showMaximized();
        // The keeper exists only in real runs, so previews never write a window placement.
        windowKeeper.emplace(window, context.storage());
    }
    context.start();

    if (parser.isSet(startupReport)) {
        // The first swapped frame prints the time since start and the resident memory, then quits.
        // The quit is queued with a zero timer so it runs after this handler returns, and the
        // connection fires only once.
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
            std::printf("first frame after %lld ms, resident memory %ld kB\n",
                        static_cast<long long>(sinceStart.elapsed()), residentKilobytes());
            std::fflush(stdout);
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }, Qt::SingleShotConnection);
        return app.exec();
    }

    if (parser.isSet(selfTest)) {
        // Signs in as each role in turn on a cloud shop and visits every route that has a screen
        // and no parameter. Each visit's events are processed so the screen loads and any QML
        // warning is counted. The run ends on the login screen and exits with 1 on any warning.
        const char* roles[] = {"owner", "manager", "cashier"};
        for (const char* role : roles) {
            context.auth().sessionRestored(previewSession(QString::fromLatin1(role), QStringLiteral("cloud")));
            for (const vq::Route& r : vq::routeTable()) {
                // A path with ':' has a parameter, so it can't be navigated to without a value.
                if (r.screen.isEmpty() || r.path.contains(':'))
                    continue;
                context.router().navigate('/' + r.path);
                QCoreApplication::processEvents();
            }
        }
        context.auth().loggedOut();
        context.router().navigate(QStringLiteral("/login"));
        QCoreApplication::processEvents();
        std::printf("self-test: %d QML warnings\n", qmlWarnings);
        return qmlWarnings == 0 ? 0 : 1;
    }

    if (parser.isSet(screenshot)) {
        // For example "1024x600" gives a 1024 by 600 window; a part that is missing or not a
        // positive number becomes 1280 or 800.
        const QStringList wh = parser.value(size).split('x');
        window->resize(wh.value(0).toInt() > 0 ? wh.value(0).toInt() : 1280, wh.value(1).toInt() > 0 ? wh.value(1).toInt() : 800);
        context.router().navigate(parser.value(route));
        if (parser.isSet(sell) && context.database()) {
            // Once the till has loaded the catalogue it was just given.
            QTimer::singleShot(200, &app, [&] {
                const auto products = context.database()->forBusiness(QStringLiteral("preview-shop")).all(vq::Table::Products);
                for (qsizetype i = 0; i < products.size() && i < 2; ++i)
                    selling.till().addProduct(products[i].value(QLatin1String("id")).toString());
                selling.till().completeSale();
            });
        }
        if (parser.isSet(openPanel)) {
            // A dialog lives in the window's overlay, so it is in the grab once it is open;
            // it is opened the way its screen opens it.
            QTimer::singleShot(200, &app, [&] {
                QObject* target = window->findChild<QObject*>(parser.value(openPanel));
                bool opened = false;
                // The first of these methods that the named object has is the one invoked; an
                // object with none of them, or no object by that name, is reported on stderr.
                for (const char* method : {"openFresh", "openDialog", "open"}) {
                    if (target && target->metaObject()->indexOfMethod(QByteArray(method) + "()") >= 0) {
                        opened = QMetaObject::invokeMethod(target, method);
                        break;
                    }
                }
                if (!opened)
                    std::fprintf(stderr, "Nothing named %s to open on %s\n", qPrintable(parser.value(openPanel)),
                                 qPrintable(context.router().path()));
            });
        }
        const QString file = parser.value(screenshot);
        // The grab waits longer after a sale, 900 ms against 400, so the completed sale and its
        // receipt are on screen first.
        QTimer::singleShot(parser.isSet(sell) ? 900 : 400, &app, [&] {
            const bool saved = window->grabWindow().save(file);
            std::printf("%s %s (%s)\n", saved ? "saved" : "could not save", qPrintable(file),
                        qPrintable(context.router().path()));
            // The exit code tells whether the PNG was saved.
            app.exit(saved ? 0 : 1);
        });
        return app.exec();
    }

    const int exitCode = app.exec();
    if (restartAfterRestore) {
        // The new program must find this one's single-instance lock released.
        instance.reset();
        // Passes on this run's arguments, without the program path that arguments() lists first.
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    }
    return exitCode;
}
