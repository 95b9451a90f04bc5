#pragma once

// The Import products page `app-product-import`: the templates, the chosen file and
// photos, the preview of every row with its filter and pages, the run with its progress,
// and the result with the skipped rows to download. Files are read and checked on a
// worker thread; products are added one per turn of the event loop.

#include "CatalogueContext.h"
#include "ImportCheck.h"
#include "ProductImporter.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace vq::import {

class ProductImportPage : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString chooseFileLabel READ chooseFileLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int photoCount READ photoCount NOTIFY changed)
    Q_PROPERTY(QString photoCountText READ photoCountText NOTIFY changed)
    Q_PROPERTY(QString choosePhotosLabel READ choosePhotosLabel NOTIFY changed)
    Q_PROPERTY(QStringList fileFilters READ fileFilters CONSTANT)
    Q_PROPERTY(QStringList photoFilters READ photoFilters CONSTANT)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(QStringList photoLines READ photoLines NOTIFY changed)
    Q_PROPERTY(QString notReadText READ notReadText NOTIFY changed)
    Q_PROPERTY(QString importLabel READ importLabel NOTIFY changed)
    Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
    Q_PROPERTY(QStringList filterLabels READ filterLabels NOTIFY changed)
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY changed)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(bool showPager READ showPager NOTIFY changed)
    Q_PROPERTY(QString pageText READ pageText NOTIFY changed)
    Q_PROPERTY(bool filterEmpty READ filterEmpty NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY changed)
    Q_PROPERTY(QStringList resultLines READ resultLines NOTIFY changed)
    Q_PROPERTY(bool canDownloadSkipped READ canDownloadSkipped NOTIFY changed)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        BadgeRole,
        StatusRole, // "ready", "duplicate", "invalid"
        DetailRole, // "Row 3 · ₵45.00 · 24 in stock · Beverages"
        ProblemsRole,
        DuplicateRole,
        PhotoNoteRole,
        PhotoUrlRole,
        InitialsRole,
    };

    // The stages of the page, as QML reads them.
    enum class Stage { Choose, Preview, Importing, Result };

    explicit ProductImportPage(QObject* parent = nullptr);
    // Without `savePhoto`, photos go to the shop's photo store on this device.
    ProductImportPage(const catalogue::CatalogueEnv& env, QString downloadFolder, PhotoSaver savePhoto = {},
        QObject* parent = nullptr);
    ~ProductImportPage() override;

    QString stage() const;
    QString fileName() const { return m_fileName; }
    QString chooseFileLabel() const;
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    int photoCount() const { return int(m_photos.size()); }
    QString photoCountText() const;
    QString choosePhotosLabel() const;
    QStringList fileFilters() const;
    QStringList photoFilters() const;
    QString summaryText() const;
    QStringList photoLines() const;
    QString notReadText() const;
    QString importLabel() const;
    bool canImport() const;
    QStringList filterLabels() const;
    int filterIndex() const { return m_filter; }
    void setFilterIndex(int index);
    int pageIndex() const { return m_page; }
    int pageCount() const;
    bool showPager() const { return m_shown.size() > 10; }
    QString pageText() const;
    bool filterEmpty() const { return m_preview && m_shown.isEmpty(); }
    QString progressText() const;
    double progressValue() const;
    QString resultTitle() const;
    QStringList resultLines() const;
    bool canDownloadSkipped() const;

    Q_INVOKABLE void downloadExcelTemplate();
    Q_INVOKABLE void downloadCsvTemplate();
    Q_INVOKABLE void chooseFile(const QUrl& file);
    Q_INVOKABLE void choosePhotos(const QList<QUrl>& files);
    Q_INVOKABLE void clearPhotos();
    Q_INVOKABLE void setPage(int index);
    Q_INVOKABLE void startImport();
    Q_INVOKABLE void downloadSkipped();
    Q_INVOKABLE void importAnother();
    Q_INVOKABLE void navigate(const QString& path);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // For tests.
    const std::optional<Preview>& preview() const { return m_preview; }
    const std::optional<ImportResult>& result() const { return m_result; }
    Stage currentStage() const { return m_stage; }

signals:
    void changed();

private:
    void readAndCheck(bool readFileAgain);
    void refilter();
    void fail(const QString& sentence);
    void toastError(const QString& sentence);
    void saveDownload(const QString& fileName, const QByteArray& bytes);
    void finishImport(const ImportResult& result);

    catalogue::CatalogueEnv m_env;
    QString m_downloadFolder;
    PhotoSaver m_savePhoto;

    Stage m_stage = Stage::Choose;
    QString m_filePath;
    QString m_fileName;
    bool m_busy = false;
    QString m_error;
    QList<PickedPhoto> m_photos;
    // What the last read gave, so a new pick of photos checks again without reading.
    std::shared_ptr<const SheetTable> m_table;
    std::shared_ptr<const QList<ExistingProduct>> m_existing;
    QString m_existingFor; // the shop m_existing belongs to
    std::optional<Preview> m_preview;
    int m_generation = 0;

    int m_filter = 0;
    QList<int> m_shown; // preview row indexes passing the filter
    int m_page = 0;

    std::unique_ptr<ProductImporter> m_importer;
    int m_done = 0;
    int m_total = 0;
    std::optional<ImportResult> m_result;
    bool m_cloudShop = false;
    QString m_runBusiness;
};

} // namespace vq::import
