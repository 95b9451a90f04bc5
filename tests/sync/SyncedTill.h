#pragma once

// One till of a cloud shop in a test: its own database, session, cloud client and sync
// loop, run one whole cycle at a time.

#include "AuthStore.h"
#include "CloudApi.h"
#include "SyncLoop.h"
#include "SyncStatus.h"
#include "SyncTestSupport.h"
#include "TempDir.h"

#include <QNetworkAccessManager>

#include <memory>

namespace vq::test {

struct SyncedTill {
    SyncedTill(const Session& session, const QString& base)
    {
        auth = new AuthStore(&owner);
        auth->sessionRestored(session);
        api = new CloudApi(&network, auth, base, &owner);
        sync::SyncEnv env;
        env.database = &store.db();
        env.api = api;
        env.auth = auth;
        env.status = &status;
        env.online = [this] { return automatic || triggering; };
        loop = std::make_unique<sync::SyncLoop>(env);
        QObject::connect(loop.get(), &sync::SyncLoop::cycleFinished, &owner,
            [this](const sync::CycleResult& result) { last = result; ++cycles; });
    }
    ~SyncedTill()
    {
        loop.reset();
        network.clearConnectionCache();
    }
    SyncedTill(const SyncedTill&) = delete;
    SyncedTill& operator=(const SyncedTill&) = delete;

    // Runs one whole cycle (after any that is under way) and answers how it ended.
    sync::CycleResult cycle()
    {
        EXPECT_TRUE(waitUntil([&] { return !loop->cycleInFlight(); }, 60000));
        const int before = cycles;
        triggering = true;
        loop->trigger();
        triggering = false;
        EXPECT_TRUE(waitUntil([&] { return cycles > before; }, 60000));
        return last;
    }

    LocalDatabase& db() { return store.db(); }
    QString businessId() const { return auth->session()->businessId(); }

    QObject owner;
    QNetworkAccessManager network;
    DeviceDb store;
    AuthStore* auth = nullptr;
    CloudApi* api = nullptr;
    sync::SyncStatus status;
    std::unique_ptr<sync::SyncLoop> loop;
    sync::CycleResult last;
    int cycles = 0;
    // False: only cycle() starts cycles; the loop's own timers find the till offline, so
    // a test can look at the state one cycle left.
    bool automatic = true;
    bool triggering = false;
};

} // namespace vq::test
