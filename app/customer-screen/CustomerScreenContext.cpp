/*
 * Wires the till to the customer screen. The constructor creates a link and a publisher owned by
 * this object and connects the till's cart, receipt and session signals, and the auth store's
 * changes, to publish. It also installs two static callbacks on CustomerScreenPage that read the
 * signed-in business and the logo's revision. The destructor removes them because they capture the
 * app by reference. publish feeds the publisher and works out again whether the button is offered.
 */
#include "CustomerScreenContext.h"

#include "AppContext.h"
#include "AuthStore.h"
#include "CheckoutPublisher.h"
#include "CustomerScreenLink.h"
#include "CustomerScreenPage.h"
#include "LocalDatabase.h"
#include "Session.h"
#include "TillModel.h"
#include "Toasts.h"

#include <QCryptographicHash>
#include <QPointer>

namespace vq::customerscreen {

namespace {

CustomerScreenContext* s_instance = nullptr;

const QString kCouldNotOpen
    = QStringLiteral("The customer screen could not open. Allow pop-ups for Vendorquill in this browser, then try again.");

} // namespace

CustomerScreenContext::CustomerScreenContext(AppContext& app, till::TillModel& till, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_till(till)
    , m_link(new CustomerScreenLink(app.host(), this))
    , m_publisher(new CheckoutPublisher(*m_link, kThanksMs, this))
{
    connect(&till, &till::TillModel::cartChanged, this, &CustomerScreenContext::publish);
    connect(&till, &till::TillModel::receiptChanged, this, &CustomerScreenContext::publish);
    connect(&till, &till::TillModel::sessionChanged, this, &CustomerScreenContext::publish);
    connect(&app.auth(), &AuthStore::changed, this, &CustomerScreenContext::publish);
    CustomerScreenPage::setSignedInBusiness([&app] {
        const auto& session = app.auth().session();
        return session ? session->business : QJsonObject();
    });
    CustomerScreenPage::setLocalLogo([&app](const QString& businessId) -> QString {
        LocalDatabase* db = app.database();
        // No database or no id gives an empty revision, and the page then falls back to the shop's
        // own logo address.
        if (!db || businessId.isEmpty())
            return {};
        try {
            const std::optional<LocalImage> logo = db->reader().getImage(QStringLiteral("business:") + businessId);
            // A missing image or an empty blob also gives an empty revision; otherwise the
            // revision is the first 12 hex digits of the blob's SHA-1.
            if (!logo || logo->blob.isEmpty())
                return {};
            // A replaced logo has other bytes; their hash tells the page to load it again.
            return QString::fromLatin1(
                QCryptographicHash::hash(logo->blob, QCryptographicHash::Sha1).toHex().left(12));
        } catch (const std::exception& e) {
            qWarning("The shop's logo could not be read for the customer screen: %s", e.what());
            return {};
        }
    });
    // Publishes once at start, so the screen and the button match the current cart and session
    // before any signal fires.
    publish();
}

CustomerScreenContext::~CustomerScreenContext()
{
    CustomerScreenPage::setSignedInBusiness({});
    CustomerScreenPage::setLocalLogo({});
    // Only the registered instance clears the pointer, so destroying another context leaves the
    // registered one in place.
    if (s_instance == this)
        s_instance = nullptr;
}

CustomerScreenContext* CustomerScreenContext::create(QQmlEngine*, QJSEngine*)
{
    // C++ ownership keeps the QML engine from deleting the object it is handed.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void CustomerScreenContext::exposeToQml()
{
    s_instance = this;
}

bool CustomerScreenContext::offered() const
{
    return m_offered;
}

void CustomerScreenContext::publish()
{
    const auto& session = m_app.auth().session();
    const QJsonObject business = session ? session->business : QJsonObject();
    m_publisher->update(m_till.store().state(), m_till.view(), business);
    const bool offered = CustomerScreenLink::supported() && business.value(u"customerScreen").toBool(false);
    // offeredChanged fires only when the value flips, not on every cart change.
    if (offered != m_offered) {
        m_offered = offered;
        emit offeredChanged();
    }
}

void CustomerScreenContext::open()
{
    // The guard lets the callback skip the toast if the toasts object is gone by the time the host
    // answers.
    QPointer<Toasts> toasts(&m_app.toasts());
    m_link->open([toasts](bool opened, const QString& error) {
        if (opened)
            return;
        if (!error.isEmpty())
            qWarning("The customer screen did not open: %s", qPrintable(error));
        if (toasts)
            toasts->error(kCouldNotOpen);
    });
}

} // namespace vq::customerscreen
