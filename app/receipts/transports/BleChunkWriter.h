#pragma once

#include "PrintResult.h"

#include <QByteArray>
#include <QObject>
#include <memory>

class QTimer;

namespace vq::receipts {

// One writable GATT characteristic of a Bluetooth printer.
class BleWritePort {
public:
    virtual ~BleWritePort() = default;
    virtual bool supportsWriteWithResponse() const = 0;
    // Answers once whether the chunk was taken; an answer after the time limit is ignored.
    virtual void write(const QByteArray& chunk, bool withResponse, std::function<void(bool ok)> done) = 0;
};

// Sends a receipt to a Bluetooth printer in chunks. Most printers take 180 bytes at
// a time; some only take the 20 of the smallest Bluetooth packet, which shows as a
// refused first chunk: the rest of the receipt then goes in 20-byte chunks from the
// same place. Once part of a receipt was taken nothing is resent, so a failure then
// never prints half a receipt twice.
class BleChunkWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kChunkBytes = 180;
    static constexpr int kSmallChunkBytes = 20;

    explicit BleChunkWriter(BleWritePort* port, int chunkLimitMs = kDirectWriteLimitMs, QObject* parent = nullptr);
    ~BleChunkWriter() override;

    // One receipt at a time; answers exactly once. A receipt asked for while another
    // is still being written is refused at once, never silently replaced.
    void write(const QByteArray& bytes, PrintCallback done);
    bool isWriting() const { return bool(m_done); }
    // The connection is gone: answers the receipt being written, as unreachable when
    // nothing of it was taken yet, else with the unfinished-print message.
    void abandon();

private:
    void writeNext();
    void chunkAnswered(quint64 attempt, bool ok);
    void finish(const PrintResult& result);

    BleWritePort* m_port;
    int m_limitMs;
    QByteArray m_bytes;
    qsizetype m_offset = 0;
    int m_chunkSize = kChunkBytes;
    qsizetype m_inFlight = 0;
    quint64 m_attempt = 0;
    PrintCallback m_done;
    QTimer* m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vq::receipts
