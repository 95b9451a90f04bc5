/*
 * Adds the ready rows of an import preview as products, one row per turn of the event loop.
 * start() keeps only the ready rows that carry a payload and schedules step(). Each step() creates
 * one product through the repository, may hand its photo to the saver, and then next() advances
 * the count, emits progress and schedules the following step. finish() clears the running flag,
 * bumps the run number and emits the result, and stop() records why before finishing early. The
 * run number lets a photo answer that arrives after the run ended be dropped.
 */
#include "ProductImporter.h"

#include "ProductRepository.h"
#include "UserError.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace vq::import {

QString stoppedPartWay()
{
    return QStringLiteral(
        "The import stopped part way. Products already added are kept; check the list before importing again.");
}

QSet<int> ImportResult::failedRowNumbers() const
{
    QSet<int> out;
    for (const FailedRow& row : failed)
        out.insert(row.rowNumber);
    return out;
}

ProductImporter::ProductImporter(catalogue::ProductRepository& repository, PhotoSaver savePhoto, QObject* parent)
    : QObject(parent)
    , m_repository(repository)
    , m_savePhoto(std::move(savePhoto))
{
}

void ProductImporter::start(
    const QString& businessId, const QList<PreviewRow>& rows, const catalogue::RecordingContext& context)
{
    m_businessId = businessId;
    m_context = context;
    m_rows.clear();
    for (const PreviewRow& row : rows)
        if (row.status == RowStatus::Ready && row.payload)
            m_rows.append(row);
    m_done = 0;
    m_result = {};
    m_running = true;
    // A new run number makes a photo answer still pending from an earlier run fail its check and
    // do nothing.
    ++m_run;
    emit progress(0, total());
    // The zero-delay timer adds the first row on a later turn of the event loop, after start() has
    // returned and progress(0, total) has been handled.
    QTimer::singleShot(0, this, &ProductImporter::step);
}

void ProductImporter::stop(const QString& why)
{
    if (!m_running)
        return;
    m_result.stoppedWith = why;
    // Finishing at once means a step already queued returns at its running check, and a pending
    // photo answer is dropped at its run check.
    finish();
}

void ProductImporter::step()
{
    if (!m_running)
        return;
    if (m_done >= m_rows.size()) {
        finish();
        return;
    }
    const PreviewRow& row = m_rows[m_done];
    std::optional<catalogue::Product> made;
    try {
        // A refused or failing row leaves `made` empty, so it is counted as failed, its photo is
        // skipped, and the run goes on with the next row.
        made = m_repository.create(m_businessId, *row.payload, m_context);
        ++m_result.added;
    } catch (const UserError& refusal) {
        qInfo().noquote() << "Import row" << row.rowNumber << "was refused:" << refusal.sentence();
        m_result.failed.append({ row.rowNumber, row.name });
    } catch (const std::exception& error) {
        qWarning().noquote() << "Import row" << row.rowNumber << "could not be saved:" << error.what();
        m_result.failed.append({ row.rowNumber, row.name });
    }
    // Without a product, a photo or a saver the row ends here; otherwise next() is left to the
    // saver's answer.
    if (!made || !row.photo || !m_savePhoto) {
        next();
        return;
    }
    const int run = m_run;
    const QString name = made->name;
    m_savePhoto(*made, *row.photo, [self = QPointer<ProductImporter>(this), run, name](bool saved) {
        // The QPointer is null once the importer is gone, and a changed run number means stop() or
        // a new start() came after this photo began.
        if (!self || run != self->m_run || !self->m_running)
            return;
        if (saved)
            ++self->m_result.photosSaved;
        else
            self->m_result.photoFailures.append(name);
        self->next();
    });
}

void ProductImporter::next()
{
    ++m_done;
    emit progress(m_done, total());
    QTimer::singleShot(0, this, &ProductImporter::step);
}

void ProductImporter::finish()
{
    m_running = false;
    ++m_run;
    emit finished(m_result);
}

} // namespace vq::import
