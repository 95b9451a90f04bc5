#pragma once

// The return and void panels' services, built once from the program's AppContext.

#include <QObject>
#include <memory>

namespace vq {
class AppContext;
namespace activity {
    class ActivityRecorder;
}
} // namespace vq

namespace vq::returns {

class ReturnsContext : public QObject {
    Q_OBJECT
public:
    explicit ReturnsContext(AppContext& app, QObject* parent = nullptr);
    ~ReturnsContext() override;

private:
    std::unique_ptr<activity::ActivityRecorder> m_activity;
};

} // namespace vq::returns
