/*
 * Drives the product import page as a list model through four stages: choose a file, preview the
 * checked rows, import, and show the result. A file is read and checked on a worker thread against
 * the shop's products, which are loaded first and cached per business; a generation counter makes
 * any earlier read, check or product load drop its answer. The preview's rows are filtered into
 * m_shown and shown fifty at a time. Importing runs a ProductImporter that reports progress and a
 * result, and the page can also save the templates and the skipped rows into the download folder.
 */
#include "ProductImportPage.h"

#include "AllProducts.h"
#include "Downloads.h"
#include "ImportFiles.h"
#include "ImportMessages.h"
#include "Money.h"
#include "ActiveBranch.h"
#include "AuthStore.h"
#include "PhotoStore.h"
#include "ProductRules.h"
#include "Router.h"
#include "ScreenSupport.h"
#include "SheetReader.h"
#include "Toasts.h"
#include "UserError.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

namespace vq::import {

namespace {

    constexpr int kRowsPerPage = 50;

    // With no catalogue context the env is default-built; the page checks auth, repository,
    // database, branch, router and toasts before each use.
    catalogue::CatalogueEnv programEnv()
    {
        catalogue::CatalogueContext* context = catalogue::CatalogueContext::instance();
        return context ? context->env() : catalogue::CatalogueEnv {};
    }

    // Falls back to the home folder when the platform gives no Downloads location; if both are
    // empty, saving later shows kSaveFailed.
    QString programDownloads()
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        return folder;
    }

    // English grouping, so 2000 reads "2,000" whatever the system language.
    QString count(int n)
    {
        return QLocale(QLocale::English).toString(n);
    }

    // Singular only for exactly 1: plural(0, "product", "products") gives "0 products".
    QString plural(int n, const QString& one, const QString& many)
    {
        return count(n) + u' ' + (n == 1 ? one : many);
    }

    const QString kSaveFailed = QStringLiteral("Could not save the file. Check that your Downloads folder exists.");

    // Filter numbers follow filterLabels(): 0 all, 1 ready, 2 already in the shop, 3 needs fixing;
    // any other value lets every row through.
    bool passes(RowStatus status, int filter)
    {
        switch (filter) {
        case 1:
            return status == RowStatus::Ready;
        case 2:
            return status == RowStatus::Duplicate;
        case 3:
            return status == RowStatus::Invalid;
        default:
            return true;
        }
    }

    // Judged by the file suffix alone, lower-cased, against the formats the Qt image plugins can
    // read; the list is fetched once and then kept.
    bool isPicture(const QString& fileName)
    {
        static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        return formats.contains(QFileInfo(fileName).suffix().toLower().toLatin1());
    }

    // Each photo is compressed on a worker thread (a 12-megapixel picture takes a good
    // part of a second) and stored on the event loop, in the shop's photo store.
    PhotoSaver devicePhotoSaver(LocalDatabase* db, photos::Upload upload, QObject* context)
    {
        // `compressed` is shared by the worker and the finished handler, so the result outlives
        // the worker thread; the context is held weakly so a page already gone is noticed.
        return [db, upload, context = QPointer<QObject>(context)](
                   const catalogue::Product& product, const PickedPhoto& photo, PhotoDone done) {
            auto compressed = std::make_shared<std::optional<photos::Photo>>();
            QThread* worker = QThread::create([compressed, path = photo.path] {
                try {
                    *compressed = photos::compressFile(path);
                } catch (const std::exception& error) {
                    qWarning().noquote() << "Could not read the photo" << path << ":" << error.what();
                }
            });
            QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
            // With the context gone, the photo is reported unsaved and the worker is never
            // started.
            if (!context) {
                done(false);
                return;
            }
            // Connected with `context` as receiver, so the store runs on the context's thread once
            // compression ends; a failed compression, a null database or a throwing store all
            // report false.
            QObject::connect(worker, &QThread::finished, context,
                [db, upload, compressed, done, businessId = product.businessId, productId = product.id] {
                    bool saved = false;
                    if (*compressed && db) {
                        try {
                            photos::ProductPhotoService(*db).store(businessId, productId, **compressed, upload);
                            saved = true;
                        } catch (const std::exception& error) {
                            qWarning().noquote() << "Could not store the photo of" << productId << ":" << error.what();
                        }
                    }
                    done(saved);
                });
            worker->start(QThread::LowPriority);
        };
    }

} // namespace

// Passes an empty PhotoSaver, so startImport builds the device saver from the env's database.
ProductImportPage::ProductImportPage(QObject* parent)
    : ProductImportPage(programEnv(), programDownloads(), PhotoSaver(), parent)
{
}

ProductImportPage::ProductImportPage(
    const catalogue::CatalogueEnv& env, QString downloadFolder, PhotoSaver savePhoto, QObject* parent)
    : QAbstractListModel(parent)
    , m_env(env)
    , m_downloadFolder(std::move(downloadFolder))
    , m_savePhoto(std::move(savePhoto))
{
    // With no auth store there is no shop change to watch, and startImport refuses to run without
    // a signed-in shop.
    if (m_env.auth)
        connect(m_env.auth, &AuthStore::changed, this, [this] {
            // Products of one shop never land in another: a change of person or shop
            // ends the run, keeping what was added.
            if (m_importer && m_importer->running() && catalogue::shopInfo(m_env.auth).businessId != m_runBusiness)
                m_importer->stop(stoppedPartWay());
        });
}

ProductImportPage::~ProductImportPage() = default;

// ---- Stage and texts --------------------------------------------------------------------

QString ProductImportPage::stage() const
{
    switch (m_stage) {
    case Stage::Preview:
        return QStringLiteral("preview");
    case Stage::Importing:
        return QStringLiteral("importing");
    case Stage::Result:
        return QStringLiteral("result");
    case Stage::Choose:
        break;
    }
    return QStringLiteral("choose");
}

QString ProductImportPage::chooseFileLabel() const
{
    // While a read or check is running the button shows "Reading…", whatever file is chosen.
    if (m_busy)
        return QStringLiteral("Reading…");
    return m_fileName.isEmpty() ? QStringLiteral("Choose file") : QStringLiteral("Choose another file");
}

QString ProductImportPage::photoCountText() const
{
    return m_photos.isEmpty() ? QString() : plural(int(m_photos.size()), "photo picked", "photos picked");
}

QString ProductImportPage::choosePhotosLabel() const
{
    return m_photos.isEmpty() ? QStringLiteral("Choose photos") : QStringLiteral("Add more photos");
}

QStringList ProductImportPage::fileFilters() const
{
    return { QStringLiteral("Excel or CSV files (*.xlsx *.csv)"), QStringLiteral("All files (*)") };
}

QStringList ProductImportPage::photoFilters() const
{
    return { QStringLiteral("Photos (*.jpg *.jpeg *.png *.webp *.gif *.bmp)"), QStringLiteral("All files (*)") };
}

QString ProductImportPage::summaryText() const
{
    if (!m_preview)
        return {};
    // For example 5 ready, none already in the shop and 1 invalid gives "5 ready to add · 1 needs
    // fixing".
    QString text = QStringLiteral("%1 ready to add").arg(count(m_preview->ready));
    if (m_preview->duplicates > 0)
        text += QStringLiteral(" · %1 already in your shop").arg(count(m_preview->duplicates));
    if (m_preview->invalid > 0)
        text += QStringLiteral(" · %1 %2 fixing")
                    .arg(count(m_preview->invalid), m_preview->invalid == 1 ? QStringLiteral("needs") : QStringLiteral("need"));
    return text;
}

QStringList ProductImportPage::photoLines() const
{
    if (!m_preview)
        return {};
    // With no photos picked, the only line tells how skipped rows are handled.
    if (m_photos.isEmpty())
        return { QStringLiteral(
            "Rows already in your shop and rows needing a fix are skipped. Fix them in the file and choose it again.") };
    // Counts only ready rows with a matched photo, since only those are added.
    int withPhoto = 0;
    for (const PreviewRow& row : m_preview->rows)
        if (row.status == RowStatus::Ready && row.photo)
            ++withPhoto;
    QStringList lines { QStringLiteral("%1 of the products to add have a photo.").arg(count(withPhoto)) };
    const int unused = int(m_preview->unusedPhotos.size());
    if (unused > 0)
        lines << QStringLiteral("%1 %2 no product to add.")
                     .arg(plural(unused, "photo", "photos"), unused == 1 ? QStringLiteral("matches") : QStringLiteral("match"));
    return lines;
}

QString ProductImportPage::notReadText() const
{
    if (!m_preview || m_preview->headingsNotRead.isEmpty())
        return {};
    return QStringLiteral("Not read: %1.").arg(m_preview->headingsNotRead.join(QStringLiteral(", ")));
}

QString ProductImportPage::importLabel() const
{
    const int ready = m_preview ? m_preview->ready : 0;
    return QStringLiteral("Import %1").arg(plural(ready, "product", "products"));
}

bool ProductImportPage::canImport() const
{
    // Needs the preview stage, no read or check running, and at least one ready row.
    return m_stage == Stage::Preview && !m_busy && m_preview && m_preview->ready > 0;
}

QStringList ProductImportPage::filterLabels() const
{
    // With no preview every label counts zero.
    const Preview empty;
    const Preview& p = m_preview ? *m_preview : empty;
    return { QStringLiteral("All %1").arg(count(int(p.rows.size()))), QStringLiteral("Ready %1").arg(count(p.ready)),
        QStringLiteral("Already in your shop %1").arg(count(p.duplicates)),
        QStringLiteral("Needs fixing %1").arg(count(p.invalid)) };
}

void ProductImportPage::setFilterIndex(int index)
{
    // Out-of-range indexes are ignored, so m_filter always stays within the four filters passes()
    // knows.
    if (index < 0 || index > 3 || index == m_filter)
        return;
    m_filter = index;
    refilter();
}

int ProductImportPage::pageCount() const
{
    // Rounds up, never below 1: 120 shown rows give 3 pages, none give 1.
    return std::max(1, int((m_shown.size() + kRowsPerPage - 1) / kRowsPerPage));
}

QString ProductImportPage::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pageCount());
}

void ProductImportPage::setPage(int index)
{
    const int bounded = std::clamp(index, 0, pageCount() - 1);
    // The model is reset because the rows shown all change with the page.
    if (bounded == m_page)
        return;
    beginResetModel();
    m_page = bounded;
    endResetModel();
    emit changed();
}

QString ProductImportPage::progressText() const
{
    return QStringLiteral("Adding products: %1 of %2").arg(count(m_done), count(m_total));
}

double ProductImportPage::progressValue() const
{
    // Guards against dividing by zero before the first progress report.
    return m_total > 0 ? double(m_done) / double(m_total) : 0.0;
}

QString ProductImportPage::resultTitle() const
{
    if (!m_result)
        return {};
    return QStringLiteral("%1 added").arg(plural(m_result->added, "product", "products"));
}

QStringList ProductImportPage::resultLines() const
{
    if (!m_result || !m_preview)
        return {};
    const ImportResult& r = *m_result;
    QStringList lines;
    // Lines are in a fixed order: why it stopped, photos, skipped duplicates, skipped invalid
    // rows, failed saves, unreadable photos, then the opening-stock note.
    if (!r.stoppedWith.isEmpty())
        lines << r.stoppedWith;
    if (r.photosSaved > 0)
        lines << QStringLiteral("%1 with a photo%2.")
                     .arg(count(r.photosSaved), m_cloudShop ? QStringLiteral(", uploading as the app syncs") : QString());
    if (m_preview->duplicates > 0)
        lines << QStringLiteral("%1 skipped, already in your shop.").arg(count(m_preview->duplicates));
    if (m_preview->invalid > 0)
        lines << QStringLiteral("%1 skipped, needing a fix.").arg(count(m_preview->invalid));
    if (!r.failed.isEmpty())
        lines << QStringLiteral("%1 could not be saved.").arg(count(int(r.failed.size())));
    if (!r.photoFailures.isEmpty())
        lines << QStringLiteral("The photo for %1 could not be read, so %2 added without one.")
                     .arg(r.photoFailures.join(QStringLiteral(", ")),
                         r.photoFailures.size() == 1 ? QStringLiteral("it was") : QStringLiteral("they were"));
    // The opening-stock note shows only when some ready row had a positive opening quantity and at
    // least one product was added.
    const bool openingStock = std::any_of(m_preview->rows.cbegin(), m_preview->rows.cend(), [](const PreviewRow& row) {
        return row.status == RowStatus::Ready && row.payload && row.payload->quantityInStock
            && row.payload->quantityInStock->isPositive();
    });
    if (openingStock && r.added > 0)
        lines << QStringLiteral("Their opening stock is in Stock movements as \"Opening stock\".");
    return lines;
}

bool ProductImportPage::canDownloadSkipped() const
{
    // True when skippedRowsCsv would have at least one row: duplicates, invalid rows or failed
    // saves.
    return m_result && m_preview && (m_preview->duplicates + m_preview->invalid + m_result->failed.size() > 0);
}

// ---- Reading and checking -----------------------------------------------------------------

void ProductImportPage::chooseFile(const QUrl& file)
{
    if (m_stage == Stage::Importing || file.isEmpty())
        return;
    // A URL that is not a local file is kept as its text form and handed to the reader as a path.
    m_filePath = file.isLocalFile() ? file.toLocalFile() : file.toString();
    m_fileName = QFileInfo(m_filePath).fileName();
    // Dropping the table makes readAndCheck read the file again.
    m_table.reset();
    // A new file is held against the shop as it is now.
    m_existing.reset();
    readAndCheck(true);
}

void ProductImportPage::choosePhotos(const QList<QUrl>& files)
{
    if (m_stage == Stage::Importing)
        return;
    bool added = false;
    for (const QUrl& url : files) {
        // Files that are not pictures are dropped without a message.
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        const QString name = QFileInfo(path).fileName();
        if (!isPicture(name))
            continue;
        // Photos match by file name without case, so a second file of the same name from another
        // folder is ignored.
        const bool picked = std::any_of(m_photos.cbegin(), m_photos.cend(),
            [&name](const PickedPhoto& p) { return p.fileName.compare(name, Qt::CaseInsensitive) == 0; });
        if (picked)
            continue;
        m_photos.append({ path, name });
        added = true;
    }
    emit changed();
    // Rechecks with the table already read, but only when something was added, a file has been
    // read and the result stage is not showing.
    if (added && m_table && m_stage != Stage::Result)
        readAndCheck(false);
}

void ProductImportPage::clearPhotos()
{
    if (m_stage == Stage::Importing || m_photos.isEmpty())
        return;
    m_photos.clear();
    emit changed();
    if (m_table && m_stage != Stage::Result)
        readAndCheck(false);
}

void ProductImportPage::readAndCheck(bool readFileAgain)
{
    // Bumping the generation makes every earlier pending check or product load ignore its answer
    // when it arrives.
    const int generation = ++m_generation;
    const catalogue::ShopInfo shop = catalogue::shopInfo(m_env.auth);
    m_busy = true;
    m_error.clear();
    emit changed();

    // Everything the worker needs is copied into Work first, so the worker thread touches no
    // member of the page.
    auto runCheck = [this, generation, readFileAgain] {
        struct Work {
            QString path;
            QString fileName;
            std::shared_ptr<const SheetTable> table;
            std::shared_ptr<const QList<ExistingProduct>> existing;
            QList<PickedPhoto> photos;
            std::optional<Preview> preview;
            QString failure;
        };
        auto work = std::make_shared<Work>();
        work->path = m_filePath;
        work->fileName = m_fileName;
        // A null table tells the worker to read the file; otherwise the table read earlier is
        // reused.
        work->table = readFileAgain ? nullptr : m_table;
        work->existing = m_existing;
        work->photos = m_photos;
        QThread* worker = QThread::create([work] {
            try {
                if (!work->table)
                    work->table = std::make_shared<const SheetTable>(readFileAt(work->path));
                // m_existing is never null here: all three paths below set it before runCheck
                // runs.
                work->preview = check(*work->table, *work->existing, work->photos);
            } catch (const UserError& refusal) {
                work->failure = refusal.sentence();
            } catch (const std::exception& error) {
                qWarning().noquote() << "Could not read" << work->fileName << ":" << error.what();
                work->failure = messages::unreadable();
            }
        });
        // Runs on the page's thread after the worker ends; an answer from an older generation is
        // thrown away.
        connect(worker, &QThread::finished, this, [this, work, generation] {
            if (generation != m_generation)
                return;
            m_busy = false;
            // The table is kept even when the check refused the file, so picking photos can
            // recheck it without reading again.
            m_table = work->table;
            if (!work->failure.isEmpty()) {
                fail(work->failure);
                return;
            }
            m_preview = std::move(work->preview);
            m_stage = Stage::Preview;
            // A fresh preview always opens on the "All" filter and its first page.
            m_filter = 0;
            refilter();
        });
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
    };

    // The shop's products loaded for this same business are reused until a new file, a finished
    // import or importAnother drops them.
    if (m_existing && m_existingFor == shop.businessId) {
        runCheck();
        return;
    }
    // With nobody signed in, rows are checked against an empty shop and nothing is cached for a
    // business.
    if (!shop.signedIn()) {
        m_existing = std::make_shared<const QList<ExistingProduct>>();
        m_existingFor.clear();
        runCheck();
        return;
    }
    catalogue::allProducts(m_env, shop.businessId, shop.cloud, this,
        [this, generation, businessId = shop.businessId, runCheck](const QList<catalogue::Product>& products) {
            if (generation != m_generation)
                return;
            QList<ExistingProduct> existing;
            existing.reserve(products.size());
            for (const catalogue::Product& p : products)
                existing.append({ p.name, p.barcode, p.sku });
            // Only name, barcode and SKU are kept, which is all the duplicate check reads.
            m_existing = std::make_shared<const QList<ExistingProduct>>(std::move(existing));
            m_existingFor = businessId;
            runCheck();
        });
}

void ProductImportPage::fail(const QString& sentence)
{
    // Returns to the choose stage with the sentence shown and no rows; the chosen file name and
    // photos stay.
    beginResetModel();
    m_preview.reset();
    m_shown.clear();
    m_page = 0;
    endResetModel();
    m_stage = Stage::Choose;
    m_busy = false;
    m_error = sentence;
    emit changed();
}

void ProductImportPage::refilter()
{
    beginResetModel();
    // m_shown holds indexes into m_preview->rows, in row order, of the rows the filter lets
    // through; the page goes back to the first.
    m_shown.clear();
    if (m_preview)
        for (qsizetype i = 0; i < m_preview->rows.size(); ++i)
            if (passes(m_preview->rows[i].status, m_filter))
                m_shown.append(int(i));
    m_page = 0;
    endResetModel();
    emit changed();
}

// ---- Importing ------------------------------------------------------------------------------

void ProductImportPage::startImport()
{
    if (!canImport())
        return;
    const catalogue::ShopInfo shop = catalogue::shopInfo(m_env.auth);
    // Refused unless someone is signed in with the "products.manage" permission.
    if (!shop.signedIn() || !shop.can(m_env.auth, u"products.manage")) {
        toastError(QStringLiteral("Adding and editing products is not part of your role"));
        return;
    }
    if (!m_env.repository) {
        toastError(QStringLiteral("Could not save this product"));
        return;
    }
    // Kept for the run: m_cloudShop words the photo result line, m_runBusiness lets an auth change
    // stop a run for another shop.
    m_cloudShop = shop.cloud;
    m_runBusiness = shop.businessId;
    PhotoSaver savePhoto = m_savePhoto;
    // An injected saver wins; otherwise photos are stored on the device, marked to upload later
    // for a cloud shop and never for a local one. With neither, the saver stays empty.
    if (!savePhoto && m_env.database)
        savePhoto = devicePhotoSaver(
            m_env.database, shop.cloud ? photos::Upload::Later : photos::Upload::Never, this);
    m_importer = std::make_unique<ProductImporter>(*m_env.repository, savePhoto);
    connect(m_importer.get(), &ProductImporter::progress, this, [this](int done, int total) {
        m_done = done;
        m_total = total;
        emit changed();
    });
    connect(m_importer.get(), &ProductImporter::finished, this, &ProductImportPage::finishImport);
    m_stage = Stage::Importing;
    m_done = 0;
    // The total starts at the ready count so the progress text is right before the first report.
    m_total = m_preview->ready;
    emit changed();
    m_importer->start(shop.businessId, m_preview->rows,
        { shop.userId, m_env.branch ? m_env.branch->activeBranchId() : std::nullopt });
}

void ProductImportPage::finishImport(const ImportResult& result)
{
    m_result = result;
    m_stage = Stage::Result;
    // The shop has changed: the next file is checked against it afresh.
    m_existing.reset();
    if (!result.stoppedWith.isEmpty())
        toastError(result.stoppedWith);
    emit changed();
}

void ProductImportPage::importAnother()
{
    if (m_stage == Stage::Importing)
        return;
    // Bumping the generation makes any check still running throw its answer away.
    ++m_generation;
    beginResetModel();
    m_preview.reset();
    m_shown.clear();
    m_page = 0;
    m_filter = 0;
    endResetModel();
    m_stage = Stage::Choose;
    m_filePath.clear();
    m_fileName.clear();
    m_busy = false;
    m_error.clear();
    m_photos.clear();
    m_table.reset();
    m_existing.reset();
    m_result.reset();
    m_done = m_total = 0;
    emit changed();
}

void ProductImportPage::navigate(const QString& path)
{
    if (m_env.router)
        m_env.router->navigate(path);
}

// ---- Downloads -----------------------------------------------------------------------------

void ProductImportPage::toastError(const QString& sentence)
{
    if (m_env.toasts && !sentence.isEmpty())
        m_env.toasts->error(sentence);
}

void ProductImportPage::saveDownload(const QString& fileName, const QByteArray& bytes)
{
    QDir folder(m_downloadFolder);
    // mkpath(".") creates the download folder when it is missing and fails when it cannot.
    if (m_downloadFolder.isEmpty() || !folder.mkpath(QStringLiteral("."))) {
        toastError(kSaveFailed);
        return;
    }
    const QString name = freeDownloadName(folder, fileName);
    // QSaveFile writes to a temporary file and only puts it in place at commit, so a failed write
    // leaves no half file under the name.
    QSaveFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        toastError(kSaveFailed);
        return;
    }
    if (m_env.toasts)
        m_env.toasts->success(QStringLiteral("Saved %1 in your Downloads folder").arg(name));
}

void ProductImportPage::downloadExcelTemplate()
{
    QDir folder(m_downloadFolder);
    if (m_downloadFolder.isEmpty() || !folder.mkpath(QStringLiteral("."))) {
        toastError(kSaveFailed);
        return;
    }
    const QString name = freeDownloadName(folder, QString::fromLatin1(kExcelTemplateName));
    try {
        // libxlsxwriter writes the file itself, so no QSaveFile here; its UserError sentence is
        // replaced by the download one.
        writeExcelTemplate(folder.filePath(name));
    } catch (const UserError&) {
        toastError(kSaveFailed);
        return;
    }
    if (m_env.toasts)
        m_env.toasts->success(QStringLiteral("Saved %1 in your Downloads folder").arg(name));
}

void ProductImportPage::downloadCsvTemplate()
{
    saveDownload(QString::fromLatin1(kCsvTemplateName), csvTemplate());
}

void ProductImportPage::downloadSkipped()
{
    if (!canDownloadSkipped())
        return;
    // The rows whose products could not be saved come from the result, so skippedRowsCsv can add
    // them to the not-ready rows.
    saveDownload(QString::fromLatin1(kSkippedRowsName), skippedRowsCsv(*m_preview, m_result->failedRowNumbers()));
}

// ---- The rows --------------------------------------------------------------------------------

int ProductImportPage::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The rows of the current page: with 120 shown rows, pages 0 and 1 have 50 and page 2 has 20.
    const int first = m_page * kRowsPerPage;
    return std::clamp(int(m_shown.size()) - first, 0, kRowsPerPage);
}

QVariant ProductImportPage::data(const QModelIndex& index, int role) const
{
    if (!m_preview || !index.isValid() || index.row() >= rowCount())
        return {};
    // The view row maps through the page offset and m_shown to a row of the preview.
    const PreviewRow& row = m_preview->rows.at(m_shown.at(m_page * kRowsPerPage + index.row()));
    switch (role) {
    case NameRole:
        return row.name.isEmpty() ? QStringLiteral("(no name)") : row.name;
    case InitialsRole:
        return catalogue::productCardInitials(row.name);
    case BadgeRole:
        return row.status == RowStatus::Ready ? QStringLiteral("Ready")
            : row.status == RowStatus::Duplicate ? QStringLiteral("Already in your shop")
                                                 : QStringLiteral("Needs fixing");
    case StatusRole:
        return row.status == RowStatus::Ready ? QStringLiteral("ready")
            : row.status == RowStatus::Duplicate ? QStringLiteral("duplicate")
                                                 : QStringLiteral("invalid");
    case DetailRole: {
        QStringList parts { QStringLiteral("Row %1").arg(row.rowNumber) };
        // A checked row shows its price formatted as money; a row that failed the check shows the
        // price cell as typed.
        if (row.payload)
            parts << formatMoney(row.payload->sellingPrice);
        else if (!row.priceText.isEmpty())
            parts << row.priceText;
        // The stock part appears only when its cell had text, formatted when the row read a
        // quantity and as typed otherwise.
        if (!row.openingStockText.isEmpty())
            parts << QStringLiteral("%1 in stock")
                         .arg(row.payload && row.payload->quantityInStock
                                 ? catalogue::quantityForPeople(*row.payload->quantityInStock)
                                 : row.openingStockText);
        if (!row.category.isEmpty())
            parts << row.category;
        return parts.join(QStringLiteral(" · "));
    }
    case ProblemsRole:
        return row.problems.join(u'\n');
    case DuplicateRole:
        return row.duplicateOf.isEmpty() ? QString() : row.duplicateOf + QStringLiteral(", so it is skipped.");
    case PhotoNoteRole:
        return row.photoNote;
    case PhotoUrlRole:
        return row.photo ? QUrl::fromLocalFile(row.photo->path).toString() : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> ProductImportPage::roleNames() const
{
    return { { NameRole, "name" }, { BadgeRole, "badge" }, { StatusRole, "status" }, { DetailRole, "detail" },
        { ProblemsRole, "problems" }, { DuplicateRole, "duplicate" }, { PhotoNoteRole, "photoNote" },
        { PhotoUrlRole, "photoUrl" }, { InitialsRole, "initials" } };
}

} // namespace vq::import
