#pragma once

// The device's camera for the barcode scanner and the photo snapshot. QtMultimedia reaches
// the platform's cameras (Media Foundation on Windows, GStreamer or FFmpeg with V4L2 on
// Linux); the live picture goes to the dialog's VideoOutput, and every frame also comes
// here, where the scanner decodes it away from the screen's thread and the snapshot
// takes the newest one.

#include "FrameDecoder.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVideoFrame>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

namespace vq::labels {

class CameraFeed : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The dialog's VideoOutput: the live picture goes there, its frames come here.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY changed)
    // What this feed is for: "scan" (decodes every frame) or "photo" (snapshots).
    Q_PROPERTY(QString purpose READ purpose WRITE setPurpose NOTIFY changed)
    Q_PROPERTY(bool continuous READ continuous WRITE setContinuous NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool snapping READ snapping NOTIFY changed)
    Q_PROPERTY(bool canSwitch READ canSwitch NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString lastScanned READ lastScanned NOTIFY changed)

public:
    explicit CameraFeed(QObject* parent = nullptr);
    ~CameraFeed() override;

    QObject* videoOutput() const { return m_videoOutput; }
    void setVideoOutput(QObject* output);
    QString purpose() const { return m_photo ? QStringLiteral("photo") : QStringLiteral("scan"); }
    void setPurpose(const QString& purpose);
    bool continuous() const { return m_continuous; }
    void setContinuous(bool continuous);
    bool live() const { return m_live; }
    bool snapping() const { return m_snapping; }
    bool canSwitch() const;
    QString error() const { return m_error; }
    QString lastScanned() const { return m_lastScanned; }

    // Opening the dialog starts the camera; closing it stops it and forgets the last code.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void switchCamera();
    // The newest frame as a JPEG (quality 92) named photo-{ms since 1970}.jpg: `captured`,
    // or `snapFailed` with the sentence to show.
    Q_INVOKABLE void snap();

    // The frame path: a frame from the camera (or a test) as the scanner treats it.
    void takeFrame(const QImage& frame, qint64 nowMs);
    // The JPEG of a frame; empty when the frame has no size or cannot be encoded.
    static QByteArray snapshotJpeg(const QImage& frame, QString* why = nullptr);

signals:
    void changed();
    // Scanning: a code accepted (single mode closes the dialog on the first).
    void scanned(const QString& code);
    void captured(const QByteArray& jpeg, const QString& fileName);
    void snapFailed(const QString& message);

private:
    void onFrame(const QVideoFrame& frame);
    void decodeAsync(const QImage& frame);
    void accept(const Scanned& code, qint64 nowMs);
    void openCamera(int index);
    void fail();
    QString failureText() const;

    QPointer<QObject> m_videoOutput;
    QPointer<QVideoSink> m_sink;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    QVideoFrame m_lastFrame;
    QFutureWatcher<std::optional<Scanned>> m_decoding;
    RepeatFilter m_repeats;
    QElapsedTimer m_clock;
    int m_cameraIndex = 0;
    bool m_photo = false;
    bool m_continuous = false;
    bool m_running = false;
    bool m_live = false;
    bool m_snapping = false;
    bool m_done = false;
    QString m_error;
    QString m_lastScanned;
};

} // namespace vq::labels
