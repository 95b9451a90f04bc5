/*
 * Runs a QtMultimedia camera either for scanning barcodes or for taking photos. start picks a
 * camera, and openCamera builds the QCamera and its capture session. Frames reach onFrame through
 * the VideoOutput's sink, and while scanning at most one at a time is decoded on a worker thread.
 * The watcher's finished signal passes each result to accept, which ends single mode on the first
 * code or lets RepeatFilter decide in continuous mode. snap encodes the last frame kept as a JPEG
 * on the calling thread.
 */
#include "CameraFeed.h"

#include <QBuffer>
#include <QDebug>
#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QImageWriter>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

namespace vq::labels {

CameraFeed::CameraFeed(QObject* parent)
    : QObject(parent)
{
    m_clock.start();
    // The result is read on this object's thread; the m_running check drops a code whose decode
    // finished after stop.
    connect(&m_decoding, &QFutureWatcher<std::optional<Scanned>>::finished, this, [this] {
        const std::optional<Scanned> code = m_decoding.result();
        if (code && m_running)
            accept(*code, m_clock.elapsed());
    });
}

CameraFeed::~CameraFeed()
{
    stop();
    // Waits for a decode still running on the thread pool before the watcher is destroyed.
    m_decoding.waitForFinished();
}

void CameraFeed::setVideoOutput(QObject* output)
{
    if (m_videoOutput == output)
        return;
    // The old sink is disconnected so frames from a previous output stop arriving.
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_videoOutput = output;
    // An output without a videoSink property leaves m_sink null, and then no frames reach scanning
    // or snapshots.
    m_sink = output ? output->property("videoSink").value<QVideoSink*>() : nullptr;
    if (m_sink)
        connect(m_sink, &QVideoSink::videoFrameChanged, this, &CameraFeed::onFrame);
    // A running session is redirected at once; otherwise openCamera attaches the output later.
    if (m_session)
        m_session->setVideoOutput(output);
    emit changed();
}

void CameraFeed::setPurpose(const QString& purpose)
{
    // Any purpose other than "photo" means scanning.
    const bool photo = purpose == u"photo";
    if (photo == m_photo)
        return;
    m_photo = photo;
    emit changed();
}

void CameraFeed::setContinuous(bool continuous)
{
    if (continuous == m_continuous)
        return;
    m_continuous = continuous;
    emit changed();
}

bool CameraFeed::canSwitch() const
{
    return m_running && QMediaDevices::videoInputs().size() > 1;
}

QString CameraFeed::failureText() const
{
    return m_photo ? QStringLiteral("Could not open the camera. Allow camera access for this site, or choose a photo instead.")
                   : QStringLiteral("Could not access the camera. Check permissions and try again.");
}

void CameraFeed::fail()
{
    m_camera.reset();
    m_session.reset();
    m_live = false;
    m_error = failureText();
    emit changed();
}

void CameraFeed::start()
{
    // Stopping first makes a second start reopen the camera from a clean state.
    stop();
    m_running = true;
    m_done = false;
    m_error.clear();
    m_repeats.reset();
    m_lastScanned.clear();
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty()) {
        fail();
        return;
    }
    // Photos prefer the camera on the back, which faces the product; the scanner takes the
    // device's default camera.
    int index = 0;
    if (m_photo) {
        // The last back-facing camera wins; with none, or with the default not in the list, index
        // 0 stays.
        for (int i = 0; i < cameras.size(); ++i)
            if (cameras[i].position() == QCameraDevice::BackFace)
                index = i;
    } else {
        const QCameraDevice preferred = QMediaDevices::defaultVideoInput();
        for (int i = 0; i < cameras.size(); ++i)
            if (cameras[i] == preferred)
                index = i;
    }
    openCamera(index);
}

void CameraFeed::openCamera(int index)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    // The list is read again, so a camera gone since start leads to fail.
    if (index < 0 || index >= cameras.size()) {
        fail();
        return;
    }
    m_cameraIndex = index;
    m_live = false;
    m_camera = std::make_unique<QCamera>(cameras[index]);
    // The largest picture up to 1920 x 1080, which a phone-sized sensor and a desk
    // webcam both offer; the camera's own choice otherwise.
    QCameraFormat best;
    for (const QCameraFormat& format : cameras[index].videoFormats()) {
        const QSize size = format.resolution();
        // For example, among 1280x720, 1920x1080 and 3840x2160, the last is over the limit and
        // 1920x1080 has the most pixels. If every format is over the limit, the camera keeps its
        // own.
        if (size.width() <= 1920 && size.height() <= 1080
            && (best.isNull() || size.width() * size.height() > best.resolution().width() * best.resolution().height()))
            best = format;
    }
    if (!best.isNull())
        m_camera->setCameraFormat(best);
    // Any error other than NoError tears the camera down and sets the error text.
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
        if (error == QCamera::NoError)
            return;
        qWarning().noquote() << "The camera failed:" << text;
        fail();
    });
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    if (m_videoOutput)
        m_session->setVideoOutput(m_videoOutput);
    m_camera->start();
    emit changed();
}

void CameraFeed::stop()
{
    m_running = false;
    if (m_camera)
        m_camera->stop();
    m_camera.reset();
    m_session.reset();
    m_lastFrame = QVideoFrame();
    m_live = false;
    m_snapping = false;
    m_repeats.reset();
    m_lastScanned.clear();
    emit changed();
}

void CameraFeed::switchCamera()
{
    const qsizetype count = QMediaDevices::videoInputs().size();
    if (!m_running || count < 2)
        return;
    // Cycles through the list; with three cameras, index 2 moves to 0.
    openCamera(int((m_cameraIndex + 1) % count));
}

void CameraFeed::onFrame(const QVideoFrame& frame)
{
    if (!m_running)
        return;
    m_lastFrame = frame;
    // A frame counts as live only if it is valid and has a non-zero width and height.
    const bool live = frame.isValid() && frame.size().width() > 0 && frame.size().height() > 0;
    if (live != m_live) {
        m_live = live;
        emit changed();
    }
    // One frame at a time is decoded; frames that arrive meanwhile are dropped, so a
    // slow computer scans a little later, never with a growing queue.
    if (!m_photo && live && !m_done && !m_decoding.isRunning())
        decodeAsync(frame.toImage());
}

void CameraFeed::decodeAsync(const QImage& frame)
{
    // The image is copied into the task, so the worker holds no reference into this object.
    m_decoding.setFuture(QtConcurrent::run([frame] { return decodeFrame(frame); }));
}

void CameraFeed::takeFrame(const QImage& frame, qint64 nowMs)
{
    if (!m_running || m_done)
        return;
    // takeFrame decodes on the caller's thread with the caller's time, without the one-at-a-time
    // check.
    if (const std::optional<Scanned> code = decodeFrame(frame))
        accept(*code, nowMs);
}

void CameraFeed::accept(const Scanned& code, qint64 nowMs)
{
    // m_done stops a late decode from reporting a second code once single mode has finished.
    if (m_done)
        return;
    if (!m_continuous) {
        // Single mode: the first code goes back and the dialog closes.
        m_done = true;
        m_lastScanned = code.text;
        emit changed();
        emit scanned(code.text);
        return;
    }
    // In continuous mode RepeatFilter, given the code and the time, decides whether this sighting
    // is reported.
    if (!m_repeats.accept(code.text, nowMs))
        return;
    m_lastScanned = code.text;
    emit changed();
    emit scanned(code.text);
}

QByteArray CameraFeed::snapshotJpeg(const QImage& frame, QString* why)
{
    if (frame.isNull() || frame.width() == 0 || frame.height() == 0) {
        if (why)
            *why = QStringLiteral("The camera has no picture yet");
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(92);
    // The frame is converted to RGB32 before writing; a failed write returns empty with a reason.
    if (!writer.write(frame.convertToFormat(QImage::Format_RGB32))) {
        if (why)
            *why = QStringLiteral("The photo could not be made");
        return {};
    }
    return bytes;
}

void CameraFeed::snap()
{
    if (!m_live || m_snapping)
        return;
    m_snapping = true;
    emit changed();
    QString why;
    const QByteArray jpeg = snapshotJpeg(m_lastFrame.toImage(), &why);
    // Encoding is synchronous, so snapping is set and cleared within this one call.
    m_snapping = false;
    emit changed();
    if (jpeg.isEmpty()) {
        qWarning().noquote() << "The snapshot failed:" << why;
        emit snapFailed(QStringLiteral("Could not take the photo. Try again."));
        return;
    }
    emit captured(jpeg, QStringLiteral("photo-%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
}

} // namespace vq::labels
