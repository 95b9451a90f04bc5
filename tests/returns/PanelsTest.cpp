// The return and void panels as a manager or a cashier uses them: the panel model over a
// real device database, and the panels themselves loaded offscreen.

#include "TillFixture.h"

#include "AuthStore.h"
#include "SaleCompletion.h"
#include "SaleUndo.h"
#include "Session.h"
#include "Toasts.h"

#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

// The two QML modules are linked statically, so the offscreen view can resolve SaleUndoPanels and
// SaleUndo from qrc without loading plugins from disk.
Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_ReturnsPlugin)

using namespace vq;
using namespace vq::returns;
using vq::test::D;

namespace {

// Every session is for business b1 in local mode with the same user name. Access is built from the
// cashier role plus a custom role holding exactly the given permission keys.
Session sessionFor(const QString& userId, const QStringList& permissions)
{
    Session s;
    s.accessToken = QStringLiteral("token");
    s.user = { { "id", userId }, { "businessId", "b1" }, { "name", "Kofi Mensah" }, { "role", "cashier" } };
    s.business = { { "id", "b1" }, { "name", "Adom Provisions" }, { "mode", "local" } };
    access::Role role;
    role.id = QStringLiteral("r1");
    role.name = QStringLiteral("Custom");
    role.permissions = permissions;
    s.access = access::buildAccess(QStringLiteral("cashier"), &role);
    return s;
}

// A manager holds the void and return keys. A cashier holds only the sell key, so SaleUndo must
// ask for a manager's approval before it voids or returns.
const QStringList kManagerKeys { "sales.sell", "sales.void", "sales.return" };
const QStringList kCashierKeys { "sales.sell" };

class Panels : public test::TillDb {
protected:
    void SetUp() override
    {
        TillDb::SetUp();
        // Milo tin and Sugar bread form the default sale in sell; egg is sold seven at a time.
        put({ { .id = "a", .name = "Milo tin", .price = "60.00", .stock = "10" },
            { .id = "b", .name = "Sugar bread", .price = "40.00", .stock = "10" },
            { .id = "egg", .name = "Egg", .price = "1.00", .stock = "90" } });
        putRecord(Table::Customers,
            QJsonObject { { "id", "c1" }, { "businessId", "b1" }, { "name", "Ama Mensah" }, { "balance", "0.00" } });
        // Both objects belong to parent, so they are destroyed together with the fixture.
        auth = new AuthStore(&parent);
        toasts = new Toasts(&parent);
        // Tests act as the manager unless they restore a cashier's session themselves.
        auth->sessionRestored(sessionFor("manager-1", kManagerKeys));
        SaleUndo::Services services;
        services.database = db.get();
        services.auth = auth;
        services.toasts = toasts;
        // SaleUndo reads these services process-wide. TearDown clears them so that no later test
        // can reach this fixture's database.
        SaleUndo::setServices(services);
    }
    void TearDown() override { SaleUndo::setServices({}); }

    // The worked example: A 60.00 and B 40.00 with 10.00 off, on the given payment.
    QString sell(const char* method = "cash", QList<std::pair<const char*, const char*>> lines = {})
    {
        // Lines default to A and B. The 10.00 discount applies only when there are exactly two
        // lines, so a single egg line sells at its full 10.00. Eggs go 7 to a line and other
        // products 1, and the unit price is the line total over the quantity, rounded: 10.00 for 7
        // eggs gives 1.43 each.
        till::SaleRequest r;
        r.businessId = QStringLiteral("b1");
        r.cashierId = QStringLiteral("cashier-1");
        r.tax = defaultTaxSettings();
        r.tax.enabled = true;
        if (lines.isEmpty())
            lines = { { "a", "60.00" }, { "b", "40.00" } };
        Decimal subtotal;
        for (const auto& [productId, total] : lines) {
            till::SaleRequestItem item;
            item.productId = QString::fromLatin1(productId);
            item.quantity = productId == QLatin1String("egg") ? D("7") : D("1");
            item.unit = QStringLiteral("piece");
            item.lineTotal = D(total);
            item.unitPriceAtSale = (item.lineTotal / item.quantity).roundMoney();
            subtotal += item.lineTotal;
            r.items.append(item);
        }
        r.subtotal = subtotal;
        r.discount = lines.size() == 2 ? D("10.00") : D("0.00");
        r.total = r.subtotal - r.discount;
        r.paymentMethod = *till::paymentMethodFromName(QString::fromLatin1(method));
        if (r.paymentMethod == till::PaymentMethod::Credit)
            r.creditCustomerId = QStringLiteral("c1");
        return till::completeSale(*db, r).sale.value("id").toString();
    }

    // Finds a listed line by its product name; the result is -1 when that line is not listed.
    int rowOf(SaleUndo& undo, const QString& name)
    {
        QAbstractListModel* lines = undo.returnLines();
        for (int i = 0; i < lines->rowCount(); ++i)
            if (lines->data(lines->index(i), ReturnLinesModel::NameRole).toString() == name)
                return i;
        return -1;
    }

    QString lineText(SaleUndo& undo, int row, int role)
    {
        return undo.returnLines()->data(undo.returnLines()->index(row), role).toString();
    }

    // Returns an empty string when no toast has been shown; it is used mainly in failure messages.
    QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().text; }

    QObject parent;
    AuthStore* auth = nullptr;
    Toasts* toasts = nullptr;
};

// What the panel tells the cashier to give back is what the return records, to the cent,
// for each way the sale was paid.
TEST_F(Panels, thePreviewSaysWhatTheReturnThenRecords)
{
    // Case A: 60.00 of a 100.00 subtotal paid as 90.00 refunds 60 × 90/100 = 54.00. Case egg: 3 of
    // 7 eggs at 10.00 refunds 30/7 = 4.2857, which rounds to 4.29.
    struct Case {
        const char* method;
        QList<std::pair<const char*, const char*>> lines;
        const char* typed; // for the first line's product
        const char* preview;
        const char* recorded;
    };
    const QList<Case> cases {
        { "cash", {}, "1", "Give ₵54.00 back from the drawer. It comes off this shift's cash.", "-54" },
        { "momo", {}, "1", "Send ₵54.00 back by Mobile Money. The app records it as refunded.", "-54" },
        { "card", {}, "1", "Refund ₵54.00 to the card. The app records it as refunded.", "-54" },
        { "credit", {}, "1", "₵54.00 comes off Ama Mensah's balance.", "-54" },
        // 7 eggs for 10.00: a third rounds on its own; the old preview summed unrounded
        // shares and could differ from what was recorded.
        { "cash", { { "egg", "10.00" } }, "3", "Give ₵4.29 back from the drawer. It comes off this shift's cash.",
            "-4.29" },
    };
    // Each case makes a fresh sale, so no return from an earlier case limits what can come back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const QString saleId = sell(c.method, c.lines);
        SaleUndo undo;
        undo.setSaleId(saleId);
        ASSERT_TRUE(undo.canStartReturn());
        undo.openReturnForm();
        undo.setQuantity(rowOf(undo, c.lines.isEmpty() ? "Milo tin" : "Egg"), QString::fromLatin1(c.typed));
        // The preview shows the amount as ₵54.00, while the stored total reads "-54", the note's
        // own text form without trailing zeros.
        EXPECT_EQ(undo.previewText().toStdString(), c.preview);
        EXPECT_FALSE(undo.canRecordReturn()) << "no reason yet";
        undo.setReturnReason(QStringLiteral("Damaged"));
        ASSERT_TRUE(undo.canRecordReturn());
        QSignalSpy recorded(&undo, &SaleUndo::returnRecorded);
        undo.recordReturn();
        // The signal's first argument is the id of the credit note; the last toast is printed if
        // the signal never came.
        ASSERT_EQ(recorded.size(), 1) << lastToast().toStdString();
        const auto note = db->forBusiness("b1").get(Table::Sales, recorded.at(0).at(0).toString());
        EXPECT_EQ(note->value("total").toString().toStdString(), c.recorded);
        EXPECT_EQ(lastToast(), "Return recorded. The stock is back on the shelf.");
        EXPECT_FALSE(undo.returnFormOpen());
    }
}

TEST_F(Panels, typedQuantitiesAndReasonsGetTheirSentences)
{
    SaleUndo undo;
    undo.setSaleId(sell());
    undo.openReturnForm();
    const int a = rowOf(undo, "Milo tin");
    ASSERT_GE(a, 0);
    // The sale has one Milo tin, and none of it has been returned yet.
    EXPECT_EQ(lineText(undo, a, ReturnLinesModel::SoldTextRole), "Sold 1, up to 1 can come back");
    struct Case {
        const char* typed;
        const char* error;
        bool preview;
    };
    // A fraction such as 0.5 is accepted, but four decimal places are refused as not a number. "0"
    // and an empty box give neither an error nor a preview, and "2" is more than the one sold.
    const Case cases[] = {
        { "0.1234", "Type how many came back as a number.", false },
        { "abc", "Type how many came back as a number.", false },
        { "2", "Only 1 of that item can still come back.", false },
        { "0", "", false },
        { "", "", false },
        { "0.5", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        undo.setQuantity(a, QString::fromLatin1(c.typed));
        EXPECT_EQ(lineText(undo, a, ReturnLinesModel::ErrorRole).toStdString(), c.error);
        EXPECT_EQ(!undo.previewText().isEmpty(), c.preview);
    }
    // The reason error stays empty until something has been typed into the box.
    EXPECT_EQ(undo.returnReasonError(), "") << "untouched";
    undo.setReturnReason(QStringLiteral("no"));
    EXPECT_EQ(undo.returnReasonError(), "Say why, in at least 3 characters.");
    EXPECT_FALSE(undo.canRecordReturn());
    // 250 characters are cut down to 200.
    undo.setReturnReason(QString(250, u'x'));
    EXPECT_EQ(undo.returnReason().size(), 200) << "the box takes at most 200 characters";
}

TEST_F(Panels, aCashierAsksAManagerAndTheApprovedActionRecordsTheApprover)
{
    // Swaps in a session that holds only the sell key, so both buttons ask for approval.
    auth->sessionRestored(sessionFor("cashier-1", kCashierKeys));
    SaleUndo undo;
    undo.setSaleId(sell());
    EXPECT_EQ(undo.voidButtonText(), "Ask a manager to approve");
    EXPECT_EQ(undo.returnButtonText(), "Ask a manager to approve");
    undo.openVoidForm();
    undo.setVoidReason(QStringLiteral("Rung up twice"));
    QSignalSpy asked(&undo, &SaleUndo::approvalNeeded);
    QSignalSpy voided(&undo, &SaleUndo::saleVoided);
    // With no void right, voidSale emits approvalNeeded with a sentence and the permission key,
    // and leaves the sale as it was.
    undo.voidSale();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), "A manager's approval to void this sale");
    EXPECT_EQ(asked.at(0).at(1).toString(), "sales.void");
    EXPECT_EQ(voided.size(), 0) << "nothing happens before the approval";
    // As the approval panel hands it over.
    undo.approvalGiven(QVariant::fromValue(approval::Approver { "manager-1", "Esi", std::nullopt, std::nullopt }));
    ASSERT_EQ(voided.size(), 1) << lastToast().toStdString();
    EXPECT_EQ(lastToast(), "Sale voided. Its stock is back on the shelf.");
    EXPECT_FALSE(undo.shown()) << "a voided sale shows no panels";
    // The outbox update keeps both people apart: the approver is the manager, and voidedById is
    // the session's own user.
    const auto entries = db->forBusiness("b1").where(Table::Outbox, u"entity", "sale");
    const auto update = std::find_if(entries.begin(), entries.end(),
        [](const QJsonObject& e) { return e.value("operation").toString() == "update"; });
    ASSERT_NE(update, entries.end());
    EXPECT_EQ(update->value("payload").toObject().value("approvedById").toString(), "manager-1");
    EXPECT_EQ(update->value("payload").toObject().value("voidedById").toString(), "cashier-1");
}

TEST_F(Panels, aSaleWithReturnsOffersTheRestInsteadOfAVoid)
{
    SaleUndo undo;
    // A credit sale, so the void intro speaks of the customer's balance.
    undo.setSaleId(sell("credit"));
    EXPECT_EQ(undo.voidIntro(),
        "Voiding puts the stock back, leaves the sale out of every report and takes it off the customer's balance. "
        "It cannot be undone.");
    undo.openReturnForm();
    undo.setQuantity(rowOf(undo, "Sugar bread"), QStringLiteral("1"));
    undo.setReturnReason(QStringLiteral("Stale"));
    undo.recordReturn();
    // After a return the void is blocked, and asking to open its form leaves it closed.
    EXPECT_TRUE(undo.voidBlocked());
    undo.openVoidForm();
    EXPECT_FALSE(undo.voidFormOpen());
    EXPECT_EQ(undo.returnLines()->rowCount(), 1) << "only what can still come back is listed";
}

// The panels as they show, loaded offscreen: no QML warning, and a picture to look at
// when VQ_PANEL_SHOT names a file.
TEST_F(Panels, thePanelsLoadAndShowTheFormWithItsPreview)
{
    const QString saleId = sell("credit");
    QQuickView view;
    QList<QQmlError> warnings;
    // The connection is made before setSource, so warnings raised while loading are collected too.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& w) { warnings += w; });
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // The initial properties are set before setSource, so the root object has its saleId from the
    // moment it is created.
    view.setInitialProperties({ { "saleId", saleId } });
    view.setSource(QUrl(QStringLiteral("qrc:/Vendorquill/Returns/SaleUndoPanels.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(560, 640);
    // The root object exposes its SaleUndo as the undo property, and the form is driven through
    // it.
    auto* undo = view.rootObject()->property("undo").value<SaleUndo*>();
    ASSERT_TRUE(undo);
    undo->openReturnForm();
    // Row 0 is the first listed line, whichever product that is.
    undo->setQuantity(0, QStringLiteral("1"));
    undo->setReturnReason(QStringLiteral("Damaged"));
    view.show();
    // One pass of the event loop lets the scene build, so warnings raised while showing it are
    // caught before the check.
    QCoreApplication::processEvents();
    for (const QQmlError& w : warnings)
        ADD_FAILURE() << w.toString().toStdString();
    // The picture is saved only when the variable is set and not empty; otherwise nothing is
    // written.
    const QByteArray shot = qgetenv("VQ_PANEL_SHOT");
    if (!shot.isEmpty())
        view.grabWindow().save(QString::fromLocal8Bit(shot));
}

} // namespace
