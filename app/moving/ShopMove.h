#pragma once

// Moving a shop between one computer and the cloud, on the owner's device.
//
// The service decides the switch (POST /businesses/me/mode) and raises a flag on the
// business; this device sees it in the session and copies the records across:
//   up   (mode `cloud`, `cloudUploadPending`): every record of the shop on this computer
//        goes to /cloud-move/<kind> in batches, then the pictures are marked for the
//        first sync cycles and /cloud-move/complete lowers the flag;
//   down (mode `local`, `localDownloadPending`): the changes this device still holds go
//        to the service first (one push of the sync loop), then /local-move/<kind> is read
//        page by page into the device database, pictures and logo with it, and
//        /local-move/complete lowers the flag.
// Every write is keyed by the records' ids on both sides, so "Try again" (which starts
// from the beginning) never leaves a second copy of anything.
//
// Only a signed-in owner's device with a connection runs a move; everyone else waits.
// A move up runs only where the shop's records are: on a device that holds some, or on
// the one where the owner asked for the move. Otherwise an owner signing in on a new,
// empty computer would tell the service that the move was done with nothing sent.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace vq {
class AuthStore;
class CloudApi;
class LocalDatabase;
namespace sync {
    class SyncLoop;
    class CycleWorker;
} // namespace sync
} // namespace vq

namespace vq::moving {

struct MoveEnv {
    LocalDatabase* database = nullptr;
    CloudApi* api = nullptr;
    AuthStore* auth = nullptr;
    // Pushes the device's waiting changes before a move down; may be absent when the
    // program runs without sync (then nothing waits: a local shop keeps no queue).
    sync::SyncLoop* loop = nullptr;
};

enum class Direction { None, Up, Down };

class ShopMove : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle, // no move shown
        Waiting, // a move is under way on the owner's device, not here
        Running,
        Failed,
    };

    explicit ShopMove(MoveEnv env, QObject* parent = nullptr);
    ~ShopMove() override;

    // The move the session's business shows, whoever runs it.
    Direction direction() const { return m_direction; }
    State state() const { return m_state; }
    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }
    // The person is the owner and the session is online: they may ask for a move.
    bool canAsk() const;

    // Asks the service to switch the shop (owner only); `answered(error)` gets an empty
    // text on success, else the sentence to show. The move itself starts when the
    // session shows the flag.
    void ask(Direction direction, std::function<void(const QString& error)> answered);
    // "Try again": the whole move from the beginning.
    void tryAgain();

signals:
    void changed();
    // A move ended and the service lowered its flag.
    void finished(vq::moving::Direction direction);

private:
    class Run;
    void sessionChanged();
    void start();
    void runEnded(Run* run, bool ok);

    MoveEnv m_env;
    Direction m_direction = Direction::None;
    State m_state = State::Idle;
    QString m_flagKey; // business and direction of the flag last seen
    QString m_askedHere; // the business whose move up was asked for on this device
    qint64 m_done = 0;
    qint64 m_total = 0;
    QPointer<Run> m_run;
};

} // namespace vq::moving
