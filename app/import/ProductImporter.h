#pragma once

// importRows of the product import: each ready row becomes a product through the same
// repository as the product form (so it reaches the cloud through the outbox, with its
// opening stock), one row per turn of the event loop so the page keeps drawing its
// progress, and a row that fails is counted while the run goes on.

#include "ImportCheck.h"

#include <QObject>
#include <QSet>
#include <functional>

namespace vq::catalogue {
class ProductRepository;
struct Product;
} // namespace vq::catalogue

namespace vq::import {

// Saves a row's picked photo for the product just made (with the upload mark for a
// cloud shop) and then calls `done` on the event loop, with false when the photo could
// not be read; the product stays either way. Compressing a photo takes a while, so a
// saver does it away from the event loop and the page keeps drawing meanwhile.
using PhotoDone = std::function<void(bool saved)>;
using PhotoSaver
    = std::function<void(const catalogue::Product& product, const PickedPhoto& photo, PhotoDone done)>;

struct FailedRow {
    int rowNumber = 0;
    QString name;
};

struct ImportResult {
    int added = 0;
    int photosSaved = 0;
    QStringList photoFailures; // names of products added without their photo
    QList<FailedRow> failed;
    // Set when the run stopped before its end; the products already added stay.
    QString stoppedWith;

    QSet<int> failedRowNumbers() const;
};

class ProductImporter : public QObject {
    Q_OBJECT
public:
    // `savePhoto` may be empty: rows are then added without their photos.
    ProductImporter(catalogue::ProductRepository& repository, PhotoSaver savePhoto, QObject* parent = nullptr);

    // Starts with the ready rows of `rows`, in file order; progress() follows each one.
    void start(const QString& businessId, const QList<PreviewRow>& rows, const catalogue::RecordingContext& context);
    bool running() const { return m_running; }
    int done() const { return m_done; }
    int total() const { return int(m_rows.size()); }

    // Ends the run after the row being added (the page was closed, or the shop changed).
    void stop(const QString& why);

signals:
    void progress(int done, int total);
    void finished(const vq::import::ImportResult& result);

private:
    void step();
    void next();
    void finish();

    catalogue::ProductRepository& m_repository;
    PhotoSaver m_savePhoto;
    QString m_businessId;
    catalogue::RecordingContext m_context;
    QList<PreviewRow> m_rows;
    int m_done = 0;
    bool m_running = false;
    // Ends a photo's answer that comes after the run was stopped.
    int m_run = 0;
    ImportResult m_result;
};

// The sentence for a run that stopped part way.
QString stoppedPartWay();

} // namespace vq::import
