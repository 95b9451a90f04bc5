#pragma once

// The till's services, built once from the program's AppContext and handed to QML.

#include <QObject>
#include <memory>

namespace vq {
class AppContext;
namespace activity {
    class ActivityRecorder;
}
namespace catalogue {
    class ActiveBranch;
}
} // namespace vq

namespace vq::till {

class TillModel;

class SellingContext : public QObject {
    Q_OBJECT
public:
    // `branch`: the device's branch context (none: the shop sells without branches).
    SellingContext(AppContext& app, catalogue::ActiveBranch* branch, QObject* parent = nullptr);
    ~SellingContext() override;

    // Publishes the till to QML; call before loading any QML.
    void exposeToQml();
    TillModel& till() { return *m_till; }

private:
    std::unique_ptr<activity::ActivityRecorder> m_activity;
    TillModel* m_till;
};

} // namespace vq::till
