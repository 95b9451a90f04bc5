#pragma once

// The customer screen in the program: the till's link and publisher, wired to the till's
// cart and the signed-in business, and the " Customer screen " button's model.

#include <QObject>
#include <QQmlEngine>
#include <memory>

namespace vq {
class AppContext;
namespace till {
    class TillModel;
}
} // namespace vq

namespace vq::customerscreen {

class CheckoutPublisher;
class CustomerScreenLink;

class CustomerScreenContext : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CustomerScreen)
    QML_SINGLETON
    // The business shows customers what they are buying: the till offers the button.
    Q_PROPERTY(bool offered READ offered NOTIFY offeredChanged)

public:
    CustomerScreenContext(AppContext& app, till::TillModel& till, QObject* parent = nullptr);
    ~CustomerScreenContext() override;
    static CustomerScreenContext* create(QQmlEngine*, QJSEngine*);

    // Publishes the button to QML; call before loading any QML.
    void exposeToQml();

    bool offered() const;
    // The " Customer screen " button.
    Q_INVOKABLE void open();

    CustomerScreenLink& link() { return *m_link; }

signals:
    void offeredChanged();

private:
    void publish();

    AppContext& m_app;
    till::TillModel& m_till;
    CustomerScreenLink* m_link;
    CheckoutPublisher* m_publisher;
    bool m_offered = false;
};

} // namespace vq::customerscreen
