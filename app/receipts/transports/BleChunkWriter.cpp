/*
 * Writes one receipt to a BleWritePort chunk after chunk, each under a single-shot timer whose
 * timeout counts as a refused chunk. m_attempt numbers every chunk, and chunkAnswered, abandon and
 * writeNext all raise it, so a late answer to an older chunk is dropped.
 */
#include "BleChunkWriter.h"

#include <QTimer>

namespace vq::receipts {

BleChunkWriter::BleChunkWriter(BleWritePort* port, int chunkLimitMs, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_limitMs(chunkLimitMs)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { chunkAnswered(m_attempt, false); });
}

void BleChunkWriter::write(const QByteArray& bytes, PrintCallback done)
{
    if (m_done) {
        done(PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
        return;
    }
    m_bytes = bytes;
    m_offset = 0;
    m_chunkSize = kChunkBytes;
    m_done = std::move(done);
    writeNext();
}

void BleChunkWriter::writeNext()
{
    if (m_offset >= m_bytes.size()) {
        finish(PrintResult::printed());
        return;
    }
    const QByteArray chunk = m_bytes.mid(m_offset, m_chunkSize);
    m_inFlight = chunk.size();
    const quint64 attempt = ++m_attempt;
    m_timer->start(m_limitMs);
    // The weak copy expires with the writer, so a port answering after destruction never reaches
    // it.
    std::weak_ptr<bool> alive = m_alive;
    m_port->write(chunk, m_port->supportsWriteWithResponse(), [this, alive, attempt](bool ok) {
        if (!alive.expired())
            chunkAnswered(attempt, ok);
    });
}

void BleChunkWriter::chunkAnswered(quint64 attempt, bool ok)
{
    // A late answer to a chunk that already timed out changes nothing.
    if (attempt != m_attempt || !m_done)
        return;
    ++m_attempt;
    m_timer->stop();
    if (ok) {
        m_offset += m_inFlight;
        writeNext();
        return;
    }
    // Only the first chunk is retried smaller: a 400-byte receipt goes as 180, 180 and 40; if the
    // first 180 is refused it restarts at 0 in twenty 20-byte chunks, while a refusal at offset
    // 180 ends as unfinished.
    if (m_offset > 0) {
        finish(PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
        return;
    }
    if (m_chunkSize == kSmallChunkBytes) {
        finish(PrintResult::unavailable(UnavailableReason::Unreachable));
        return;
    }
    m_chunkSize = kSmallChunkBytes;
    writeNext();
}

void BleChunkWriter::abandon()
{
    if (!m_done)
        return;
    ++m_attempt; // an answer still on its way belongs to no chunk now
    m_timer->stop();
    finish(m_offset > 0 ? PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage))
                        : PrintResult::unavailable(UnavailableReason::Unreachable));
}

void BleChunkWriter::finish(const PrintResult& result)
{
    // Cleared before the call, so a done that starts another receipt finds the writer idle.
    PrintCallback done = std::move(m_done);
    m_done = nullptr;
    m_bytes.clear();
    if (done)
        done(result);
}

BleChunkWriter::~BleChunkWriter() = default;

} // namespace vq::receipts
