/*
 * Tests the manager-approval flow on a till: the desk that lists who may approve an asker's action
 * and checks their PIN, the panel model built on it, and the QML screens that use both. The
 * fixture fills a temporary local database with device sessions, credentials and PINs for people
 * of two shops. The PIN store reads a clock the tests set by hand, so lock-out times come out
 * exact. The desk answers an approval through a callback after approve() has returned, so the
 * tests pump the event loop until the answer comes.
 */
#include "ManagerApproval.h"
#include "ManagerApprovalModel.h"

#include "DevicePins.h"
#include "DeviceSessions.h"
#include "LocalDatabase.h"
#include "SecretStore.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Imports the two statically linked QML plugins, so the inline QML below can import their modules.
Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ShiftsPlugin)

using namespace vq;
using namespace vq::approval;

namespace {

// The discount limit is passed as a string percentage, so "20" lets this manager approve a 20%
// discount but not a 25% one.
access::Access managerAccess(const QString& limit)
{
    access::Role role;
    role.id = QStringLiteral("r-manager");
    role.name = QStringLiteral("Manager");
    role.permissions = access::managerPresetKeys();
    role.maxDiscountPercent = limit;
    return access::buildAccess(QStringLiteral("manager"), &role);
}

// A till shared by one shop's people and a person of another shop.
class ApprovalWorld : public ::testing::Test {
protected:
    // Members are built in declaration order, so the directory exists before the database opens in
    // it, and now is set before the PIN store's clock lambda is first called. The people: a b1
    // manager with a 20% limit, a b1 owner whose credential has false in its last field, a b1
    // cashier with no credential, a manager of shop b2, and a b1 manager with no PIN.
    ApprovalWorld()
        : db(LocalDatabase::open(dir.filePath("tillharbour")).take())
        , secrets(dir.filePath("credentials.json"))
        , pins(db.get(), [this] { return now; })
        , sessions(db.get(), &secrets)
        , desk(pins, sessions)
    {
        person("ama", "Ama", "b1", "manager", managerAccess("20"), "1111", PinCredential { "cred-ama", "vqp_A", true });
        person("kofi", "Kofi", "b1", "owner", std::nullopt, "2222", PinCredential { "cred-kofi", "vqp_K", false });
        person("efua", "Efua", "b1", "cashier", std::nullopt, "3333", std::nullopt);
        person("yaw", "Yaw", "b2", "manager", managerAccess("50"), "4444", PinCredential { "cred-yaw", "vqp_Y", true });
        person("esi", "Esi", "b1", "manager", managerAccess("50"), nullptr, PinCredential { "cred-esi", "vqp_E", true });
    }

    // Writes one device-session record, adding access only when given, then the credential and the
    // PIN. The ASSERT on the PIN ends this helper early, not the test.
    void person(const char* id, const char* name, const char* businessId, const char* role,
        std::optional<access::Access> access, const char* pin, std::optional<PinCredential> credential)
    {
        QJsonObject record { { "userId", id },
            { "user", QJsonObject { { "id", id }, { "name", name }, { "businessId", businessId }, { "role", role } } },
            { "business", QJsonObject { { "id", businessId } } } };
        if (access)
            record.insert("access", access->toJson());
        db->transaction([&](LocalDatabase::Tx& tx) { tx.put(Table::DeviceSessions, record); });
        if (credential)
            sessions.setCredential(id, *credential);
        if (pin)
            ASSERT_TRUE(pins.setPinNow(id, businessId, pin));
    }

    // Pumps events in 20 ms slices for up to 10 seconds, then returns one last check of the
    // predicate, so a late success still counts.
    template <class Pred> static bool waitUntil(Pred pred)
    {
        QDeadlineTimer deadline(10000);
        while (!pred() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
    }

    // Always asks as the b1 cashier voiding a sale. The first EXPECT shows the answer never
    // arrives during approve() itself. If no answer comes, a default Answer is returned, with no
    // approver.
    ApprovalDesk::Answer approve(const QString& userId, const QString& pin, bool signedApproval)
    {
        const auto all = desk.candidates("b1", "efua", signedApproval, mayWithPermission("sales.void"));
        const auto it = std::find_if(all.cbegin(), all.cend(), [&](const Candidate& c) { return c.userId == userId; });
        EXPECT_NE(it, all.cend());
        std::optional<ApprovalDesk::Answer> answer;
        QObject context;
        desk.approve(*it, pin, signedApproval, &context, [&](ApprovalDesk::Answer a) { answer = std::move(a); });
        EXPECT_FALSE(answer) << "answered before returning";
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(ApprovalDesk::Answer {});
    }

    QTemporaryDir dir;
    std::unique_ptr<LocalDatabase> db;
    FileSecretStore secrets;
    // Milliseconds; tests move it forward to run lock-out periods down without waiting.
    qint64 now = 1'700'000'000'000;
    DevicePins pins;
    DeviceSessions sessions;
    ApprovalDesk desk;
};

QStringList labels(const QList<Candidate>& candidates)
{
    QStringList out;
    for (const Candidate& c : candidates)
        out << c.label;
    return out;
}

} // namespace

// Each case lists the labels in the order the desk returns them. Of the two signed-approval
// candidates possible in b1, only the one whose credential carries true is offered, and its
// credentialId is checked at the end.
TEST_F(ApprovalWorld, CandidatesAreThoseWhoMayApproveHere)
{
    struct Case {
        const char* name;
        const char* asker;
        bool signedApproval;
        May may;
        QStringList expected;
    };
    const Case cases[] = {
        // Not the asker, not another shop's, not someone without a PIN here.
        { "a void in a local shop", "efua", false, mayWithPermission("sales.void"),
            { "Ama \u00B7 Manager", "Kofi \u00B7 Owner" } },
        // A cloud shop's approval is signed: only a credential registered on this device.
        { "a void in a cloud shop", "efua", true, mayWithPermission("sales.void"), { "Ama \u00B7 Manager" } },
        { "never one's own approver", "ama", false, mayWithPermission("sales.void"), { "Kofi \u00B7 Owner" } },
        { "a discount within the manager's limit", "efua", false, mayGiveDiscounts({ "10", "20" }),
            { "Ama \u00B7 Manager", "Kofi \u00B7 Owner" } },
        { "a discount beyond it", "efua", false, mayGiveDiscounts({ "10", "25" }), { "Kofi \u00B7 Owner" } },
        { "a permission nobody has", "efua", false, mayWithPermission("no.such.key"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels(desk.candidates("b1", c.asker, c.signedApproval, c.may)), c.expected);
    }
    EXPECT_EQ(desk.candidates("b1", "efua", true, mayWithPermission("sales.void")).first().credentialId, "cred-ama");
}

// A signed approval returns the credential id and a key derived from the PIN and the credential's
// secret; an unsigned one returns neither.
TEST_F(ApprovalWorld, ARightPinApprovesWithTheKeyOnlyWhenSigned)
{
    const auto cloud = approve("ama", "1111", true);
    ASSERT_TRUE(cloud.approver);
    EXPECT_EQ(cloud.approver->userId, "ama");
    EXPECT_EQ(cloud.approver->name, "Ama");
    EXPECT_EQ(cloud.approver->credentialId, "cred-ama");
    EXPECT_EQ(cloud.approver->key, approvalKey("1111", "vqp_A"));

    const auto local = approve("kofi", "2222", false);
    ASSERT_TRUE(local.approver);
    EXPECT_EQ(local.approver->userId, "kofi");
    EXPECT_FALSE(local.approver->credentialId);
    EXPECT_FALSE(local.approver->key);
}

// The short PIN is refused by name, and the wrong-PIN count that follows still starts at four
// tries left. The fifth wrong PIN locks for 30 seconds. After 12.5 s the refusal shows 18 seconds,
// the 17.5 left rounded up; 18 s more ends the lock, and the right PIN approves.
TEST_F(ApprovalWorld, EveryRefusalHasItsSentence)
{
    const auto shortPin = approve("ama", "11", false);
    EXPECT_FALSE(shortPin.approver);
    EXPECT_EQ(shortPin.refusal, "Type Ama's 4-digit PIN");

    // The PIN store's count and lock-out: four tries left, then one, then locked.
    QStringList seen;
    for (int i = 0; i < 5; ++i) {
        const auto wrong = approve("ama", "9999", false);
        EXPECT_FALSE(wrong.approver);
        EXPECT_TRUE(wrong.clearPin);
        seen << wrong.refusal;
    }
    EXPECT_EQ(seen,
        (QStringList { "That PIN is not right. 4 tries left.", "That PIN is not right. 3 tries left.",
            "That PIN is not right. 2 tries left.", "That PIN is not right. 1 try left.",
            "Too many wrong PINs for Ama. Try again in 30 seconds." }));
    now += 12'500;
    EXPECT_EQ(approve("ama", "1111", false).refusal, "Too many wrong PINs for Ama. Try again in 18 seconds.");
    now += 18'000;
    EXPECT_TRUE(approve("ama", "1111", false).approver);

    EXPECT_EQ(pinRefusal(PinCheck { PinCheck::Outcome::NoPin }, "Esi"), "Esi has no PIN on this device.");
}

// The panel reports loading until the business, user and permission are set, and then loads its
// candidates asynchronously.
TEST_F(ApprovalWorld, ThePanelChoosesOnlyWhenThereIsOneToChoose)
{
    ManagerApprovalModel panel(&desk);
    EXPECT_TRUE(panel.loading());
    EXPECT_EQ(panel.statusText(), "Looking for someone who can approve\u2026");
    panel.setBusinessId("b1");
    panel.setUserId("efua");
    panel.setPermission("sales.void");
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }));

    // Two candidates: the choice starts empty.
    EXPECT_EQ(panel.choices(), (QStringList { "Pick someone\u2026", "Ama \u00B7 Manager", "Kofi \u00B7 Owner" }));
    EXPECT_EQ(panel.choiceIndex(), 0);
    panel.setPin("1111");
    panel.approve();
    EXPECT_EQ(panel.message(), "Pick who is approving");

    // A chosen person who stops being a candidate is dropped.
    panel.setChoiceIndex(2);
    EXPECT_EQ(panel.chosenUserId(), "kofi");
    panel.setSignedApproval(true);
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }));
    EXPECT_EQ(panel.choices(), QStringList { "Ama \u00B7 Manager" });
    EXPECT_EQ(panel.chosenUserId(), "ama"); // the only one, chosen already
    EXPECT_EQ(panel.choiceIndex(), 0);

    // The PIN field keeps four digits at most.
    panel.setPin("1a1119");
    EXPECT_EQ(panel.pin(), "1111");
    QSignalSpy approved(&panel, &ManagerApprovalModel::approved);
    panel.approve();
    EXPECT_TRUE(panel.checking());
    EXPECT_EQ(panel.approveLabel(), "Checking\u2026");
    ASSERT_TRUE(waitUntil([&] { return approved.size() == 1; }));
    // The approved signal carries the Approver as its first argument, with the signed key.
    const Approver approver = approved.first().first().value<Approver>();
    EXPECT_EQ(approver.userId, "ama");
    EXPECT_EQ(approver.key, approvalKey("1111", "vqp_A"));
    EXPECT_FALSE(panel.checking());

    // Nobody at all.
    panel.setPermission("no.such.key");
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }));
    EXPECT_TRUE(panel.nobody());
    EXPECT_EQ(panel.statusText(),
        "Nobody on this device can approve this. Someone whose role allows it needs to sign in on this device and "
        "set their PIN while online.");
}

// A two-digit PIN is refused at once without a check; a wrong four-digit PIN empties the field,
// emits pinCleared once and approves nothing.
TEST_F(ApprovalWorld, AWrongPinEmptiesTheFieldAndApprovesNothing)
{
    ManagerApprovalModel panel(&desk);
    panel.setBusinessId("b1");
    panel.setUserId("efua");
    panel.setPermission("sales.void");
    panel.setSignedApproval(true);
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }));
    QSignalSpy approved(&panel, &ManagerApprovalModel::approved);
    QSignalSpy cleared(&panel, &ManagerApprovalModel::pinCleared);
    panel.setPin("12");
    panel.approve();
    EXPECT_EQ(panel.message(), "Type Ama's 4-digit PIN");
    panel.setPin("1212");
    panel.approve();
    ASSERT_TRUE(waitUntil([&] { return !panel.checking(); }));
    EXPECT_EQ(panel.message(), "That PIN is not right. 4 tries left.");
    EXPECT_EQ(panel.pin(), "");
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(approved.size(), 0);
}

// The panel and the start-shift dialog on screen: both load without a QML warning, and the
// panel shows a wrong PIN's sentence.
TEST_F(ApprovalWorld, ThePanelAndTheStartDialogLoadCleanly)
{
    // The desk is installed as the shared instance so the QML panel uses this fixture's people; it
    // is cleared at the end because the desk dies with the fixture.
    ApprovalDesk::setInstance(&desk);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    QList<QQmlError> warnings;
    // Every QML warning is collected and turned into a failure at the end, so loading must be
    // warning-free.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& w) { warnings += w; });
    view.resize(640, 520);
    QQmlComponent component(view.engine());
    component.setData(R"(
import QtQuick
import Vendorquill.Core
import Vendorquill.Shifts
Rectangle {
    color: Theme.background
    property alias panel: panel
    property alias start: start
    ManagerApprovalPanel {
        id: panel
        anchors.centerIn: parent
        heading: "A manager's approval to void this sale"
        businessId: "b1"
        userId: "efua"
        permission: "sales.void"
    }
    StartShiftScreen { id: start; x: 16; y: 16 }
}
)",
        QUrl(QStringLiteral("qrc:/test/ApprovalScreen.qml")));
    QObject* root = component.create();
    ASSERT_TRUE(root) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, root);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QObject* panel = root->property("panel").value<QObject*>();
    // The panel's model is created and loaded only after openFresh is called, so it is fetched
    // through the property afterwards.
    QMetaObject::invokeMethod(panel, "openFresh");
    auto* model = panel->property("model").value<ManagerApprovalModel*>();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitUntil([&] { return !model->loading(); }));
    model->setChoiceIndex(1);
    model->setPin(QStringLiteral("0000"));
    model->approve();
    ASSERT_TRUE(waitUntil([&] { return !model->checking(); }));
    EXPECT_EQ(model->message(), "That PIN is not right. 4 tries left.");

    // After closing the panel, the start dialog is opened and given 50 ms, so warnings raised
    // while it loads are caught too.
    QMetaObject::invokeMethod(panel, "close");
    QMetaObject::invokeMethod(root->property("start").value<QObject*>(), "openDialog");
    QTest::qWait(50);

    for (const QQmlError& warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
    delete root;
    ApprovalDesk::setInstance(nullptr);
}
