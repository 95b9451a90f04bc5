/*
 * Builds the program's one ShopMove from the app's database, API and auth store plus the sync
 * loop, shows a success toast when a move finishes, and records itself in a file-level pointer so
 * MovePage's default constructor can find it.
 */
#include "MoveContext.h"

#include "AppContext.h"
#include "Toasts.h"

namespace vq::moving {

namespace {
    MoveContext* s_instance = nullptr;
}

MoveContext::MoveContext(AppContext& app, sync::SyncLoop* loop, QObject* parent)
    : QObject(parent)
    , m_auth(&app.auth())
{
    MoveEnv env;
    env.database = app.database();
    env.api = &app.api();
    env.auth = &app.auth();
    env.loop = loop;
    m_move = std::make_unique<ShopMove>(env);
    Toasts* toasts = &app.toasts();
    connect(m_move.get(), &ShopMove::finished, this, [toasts](Direction direction) {
        toasts->success(direction == Direction::Up ? QStringLiteral("Your shop is now in the cloud")
                                                   : QStringLiteral("Your shop now lives on this computer"));
    });
    s_instance = this;
}

MoveContext::~MoveContext()
{
    // Clears the pointer only when it still points here, so destroying an older context never
    // drops a newer one.
    if (s_instance == this)
        s_instance = nullptr;
}

MoveContext* MoveContext::instance() { return s_instance; }

} // namespace vq::moving
