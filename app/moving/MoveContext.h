#pragma once

// The shop move for the running program, built once in main() after sync.

#include "ShopMove.h"

#include <QObject>
#include <memory>

namespace vq {
class AppContext;
}

namespace vq::moving {

class MoveContext : public QObject {
    Q_OBJECT
public:
    MoveContext(AppContext& app, sync::SyncLoop* loop, QObject* parent = nullptr);
    ~MoveContext() override;
    static MoveContext* instance();
    ShopMove* move() { return m_move.get(); }
    AuthStore* auth() const { return m_auth; }

private:
    AuthStore* m_auth;
    std::unique_ptr<ShopMove> m_move;
};

} // namespace vq::moving
