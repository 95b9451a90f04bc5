#pragma once

// Shifts and manager approval for the running program, built from its AppContext and
// handed to QML: the `Shift` store and the desk the approval panels test PINs at.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace vq {
class AppContext;
}

namespace vq::approval {
class ApprovalDesk;
}

namespace vq::shifts {

class ShiftStore;

class ShiftsContext : public QObject {
    Q_OBJECT
public:
    // `activeBranch`: where sales are booked now (empty: the shop has no branches).
    ShiftsContext(AppContext& app, std::function<std::optional<QString>()> activeBranch, QObject* parent = nullptr);
    ~ShiftsContext() override;

    // Publishes the store and the desk to QML; call before loading any QML.
    void exposeToQml();
    ShiftStore& store() { return *m_store; }

private:
    ShiftStore* m_store;
    approval::ApprovalDesk* m_desk;
};

} // namespace vq::shifts
