// The Customers screen's model on a real device file: the list and its total, the forms'
// refusals, a statement with payments recorded and deleted (after the question), credit
// notes and voids, and the WhatsApp reminder and statement exactly as the customer reads
// them.

#include "Access.h"
#include "AuthStore.h"
#include "CustomerBook.h"
#include "CustomersPage.h"
#include "DeviceRecords.h"
#include "KeyValueStore.h"
#include "ProductRepository.h"
#include "ReceiptDocument.h"
#include "Returns.h"
#include "SaleCompletion.h"
#include "Toasts.h"

#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_CustomersPlugin)

namespace vq::customers {
namespace {

    const QString kShop = QStringLiteral("shop-1");

    class Screen : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // SetUp stops at the first failed ASSERT, so a temporary folder that cannot be made
            // leaves no database behind, and each test then fails on its own.
            ASSERT_TRUE(m_dir.isValid());
            // The database and the settings file are kept inside the temporary folder, so every
            // test starts from an empty device.
            db = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour"))).take();
            ASSERT_TRUE(db);
            storage = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("settings.ini")));
            // Signing in here comes before env.auth is set, which works because auth is the same
            // object the page reads later; the role given decides what the page lets a person do.
            signIn(QStringLiteral("owner"));
            env.database = db.get();
            env.auth = auth;
            env.toasts = toasts;
            env.storage = storage.get();
            // Links are collected rather than opened, so the tests can read each WhatsApp link the
            // page builds; opened.last() is always the most recent one.
            env.openUrl = [this](const QString& url) { opened.append(url); };
            // The clock is read on each call, not copied, so the page sees 2026-03-31 10:00 UTC;
            // this gives the default payment date "2026-03-31" and "Reminded 31 Mar 2026".
            env.clock = [this] { return clock; };
        }

        void signIn(const QString& role, const QString& shopPhone = QStringLiteral("0302 123 456"))
        {
            Session s;
            s.accessToken = QStringLiteral("local");
            // businessId must be kShop, the shop every helper writes to, or the page would read
            // another shop's records.
            s.user = { { "id", "user-1" }, { "businessId", kShop }, { "name", "Ama Owusu" }, { "role", role } };
            s.business
                = { { "id", kShop }, { "name", "Adom Provisions" }, { "mode", "local" }, { "phone", shopPhone } };
            // A later signIn replaces the session on the same AuthStore, which is how the cashier
            // and no-phone cases change the page's rights and wording.
            auth->sessionRestored(s);
        }

        QString addCustomer(const QString& name, const QString& phone = {})
        {
            BookOptions options;
            options.clock = [this] { return clock; };
            // A nullopt id makes saveCustomer create a new customer; the id is read back from the
            // returned record.
            return saveCustomer(*db, kShop, { std::nullopt, name, phone, {} }, options).value("id").toString();
        }

        // A credit sale (or credit note) on the device, moving the balance as the till does.
        void sell(const QString& id, const QString& customerId, const char* total, const QString& createdAt,
            const QJsonObject& extra = {})
        {
            // The sale record and the balance change go into one transaction, so a statement never
            // sees one without the other; a negative total such as "-36" lowers the balance by 36,
            // as a credit note does.
            db->transaction([&](LocalDatabase::Tx& tx) {
                QJsonObject sale { { "id", id }, { "businessId", kShop }, { "customerId", customerId },
                    { "total", total }, { "paymentMethod", "credit" }, { "status", "completed" },
                    { "createdAt", createdAt } };
                // Extra keys are inserted after the defaults and replace any with the same name,
                // so a credit note can add returnOfId pointing at its sale.
                for (auto it = extra.begin(); it != extra.end(); ++it)
                    sale.insert(it.key(), it.value());
                tx.put(Table::Sales, sale);
                changeBalance(tx, kShop, customerId, Decimal::fromString(std::string_view(total)));
            });
        }

        // Gives an empty string when no toast has been shown yet, so a test can compare it without
        // first checking the list.
        QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().text; }

        QStringList titles(const CustomersPage& page) const
        {
            QStringList out;
            for (const auto& row : page.entryRows().rows())
                out.append(row.title + " " + row.amount + " " + row.balanceAfter);
            return out;
        }

        // The text a WhatsApp link carries, and whom it goes to.
        static std::pair<QString, QString> whatsApp(const QString& link)
        {
            const QUrl url(link);
            // The path after its leading slash is the recipient number, and the text parameter is
            // fully decoded, so tests compare the message as the customer reads it; no recipient
            // gives an empty string.
            return { url.path().mid(1), QUrlQuery(url).queryItemValue("text", QUrl::FullyDecoded) };
        }

        // Declared first so it is destroyed last: members go in reverse order, so the database and
        // settings close before their folder is removed.
        QTemporaryDir m_dir;
        std::unique_ptr<LocalDatabase> db;
        std::unique_ptr<KeyValueStore> storage;
        // Parents auth and toasts, which Qt deletes along with it; it is declared before them so
        // it exists when their initialisers take its address.
        QObject owner;
        AuthStore* auth = new AuthStore(&owner);
        Toasts* toasts = new Toasts(&owner);
        QStringList opened;
        QDateTime clock = QDateTime(QDate(2026, 3, 31), QTime(10, 0), QTimeZone::utc());
        // Filled in SetUp; each CustomersPage a test builds reads the same database, session,
        // toasts, storage, link sink and clock through it.
        CustomersEnv env;
    };

    TEST_F(Screen, TheListShowsBalancesTheTotalOwedAndFindsByNameOrPhone)
    {
        // A page built before any customer exists shows the empty message and a zero total.
        CustomersPage empty(env);
        EXPECT_EQ(empty.listMessage(), "No customers yet. Add one here, or at checkout when you sell on credit.");
        EXPECT_EQ(empty.totalOwed(), "₵0.00");

        const QString ama = addCustomer("Ama Serwaa", "024 555 1234");
        const QString kojo = addCustomer("kojo Mensah");
        const QString efua = addCustomer("Efua Owusu", "020 111 2222");
        sell("s1", ama, "150.00", "2026-03-30T09:00:00.000Z");
        sell("s2", kojo, "20.00", "2026-03-30T09:00:00.000Z");
        // A payment with no sale before it leaves Efua at −₵30.00, paid ahead.
        recordPayment(*db, kShop, "user-1", { efua, "30", "cash", "2026-03-31", {}, std::nullopt });

        CustomersPage page(env);
        ASSERT_EQ(page.customerRows().rows().size(), 3);
        const auto& rows = page.customerRows().rows();
        EXPECT_EQ(rows[0].name, "Ama Serwaa");
        EXPECT_EQ(rows[0].phoneLine, "024 555 1234");
        EXPECT_EQ(rows[0].balance, "₵150.00");
        // Only Ama can be reminded: she owes money and has a phone.
        EXPECT_TRUE(rows[0].canRemind);
        EXPECT_EQ(rows[1].name, "Efua Owusu");
        EXPECT_EQ(rows[1].balance, "−₵30.00");
        EXPECT_FALSE(rows[1].canRemind) << "nothing owed";
        EXPECT_EQ(rows[2].phoneLine, "No phone number");
        EXPECT_FALSE(rows[2].canRemind) << "nowhere to send it";
        // Every balance counts, also one paid ahead.
        EXPECT_EQ(page.totalOwed(), "₵140.00");

        // "KOJO" finds "kojo Mensah", so the name search ignores case.
        page.setSearch("KOJO");
        ASSERT_EQ(page.customerRows().rows().size(), 1);
        EXPECT_EQ(page.customerRows().rows()[0].id, kojo);
        // "0245551" finds "024 555 1234", so the phone search ignores the spaces in the stored
        // number.
        page.setSearch("0245551");
        ASSERT_EQ(page.customerRows().rows().size(), 1);
        EXPECT_EQ(page.customerRows().rows()[0].id, ama);
        page.setSearch("Yaw");
        EXPECT_TRUE(page.customerRows().rows().isEmpty());
        EXPECT_FALSE(page.listMessage().isEmpty());
        // The total stays 150 + 20 − 30 = ₵140.00 while the list is narrowed to no rows.
        EXPECT_EQ(page.totalOwed(), "₵140.00") << "the total is the shop's, whatever the search";
    }

    // One refused form: the three fields typed and the exact error expected under each, where an
    // empty string means that field shows no error.
    struct FormCase {
        const char* name;
        const char* phone;
        const char* note;
        const char* nameError;
        const char* phoneError;
        const char* noteError;
    };
    // Joins the device fixture with the parameter cases, so each FormCase runs against a fresh
    // database.
    class CustomerForm : public Screen, public ::testing::WithParamInterface<FormCase> { };

    TEST_P(CustomerForm, RefusesWithTheSentenceAndWritesNothing)
    {
        const FormCase c = GetParam();
        CustomersPage page(env);
        page.openNewCustomer();
        page.setFormName(QString::fromUtf8(c.name));
        page.setFormPhone(QString::fromUtf8(c.phone));
        page.setFormNote(QString::fromUtf8(c.note));
        EXPECT_FALSE(page.saveCustomer());
        EXPECT_EQ(page.nameError(), QString::fromUtf8(c.nameError));
        EXPECT_EQ(page.phoneError(), QString::fromUtf8(c.phoneError));
        EXPECT_EQ(page.formNoteError(), QString::fromUtf8(c.noteError));
        // A refusal keeps the form open with what was typed; nothing reaches the customers table
        // or the outbox.
        EXPECT_TRUE(page.formOpen());
        EXPECT_EQ(db->forBusiness(kShop).count(Table::Customers), 0);
        EXPECT_EQ(db->reader().count(Table::Outbox), 0);
    }

    // The cases are a name of only spaces, a phone with too few digits, a phone of words, and a
    // note just over 200 characters; each must give only its own field's sentence.
    INSTANTIATE_TEST_SUITE_P(Refusals, CustomerForm,
        ::testing::Values(FormCase { "   ", "", "", "Enter a name", "", "" },
            FormCase { "Ama", "555-1234", "", "", "Enter a phone number, for example 024 555 1234", "" },
            FormCase { "Ama", "call me", "", "", "Enter a phone number, for example 024 555 1234", "" },
            FormCase { "Ama", "",
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xx",
                "", "", "Keep the note to 200 characters or fewer." }));

    TEST_F(Screen, AddingAndEditingACustomerKeepsThePhoneAsTypedAndTheBalance)
    {
        CustomersPage page(env);
        page.openNewCustomer();
        EXPECT_EQ(page.formTitle(), "New customer");
        // Spaces around the name and phone are trimmed when saved, while the +233 form of the
        // number is kept as typed, not rewritten.
        page.setFormName("  Ama Serwaa ");
        page.setFormPhone(" +233 24 555 1234 ");
        ASSERT_TRUE(page.saveCustomer());
        EXPECT_EQ(lastToast(), "Ama Serwaa added");
        EXPECT_FALSE(page.formOpen());
        ASSERT_EQ(page.customerRows().rows().size(), 1);
        const QString id = page.customerRows().rows()[0].id;
        EXPECT_EQ(page.customerRows().rows()[0].phoneLine, "+233 24 555 1234");

        sell("s1", id, "80.00", "2026-03-30T09:00:00.000Z");
        page.openCustomer(id);
        // The edit form opens on the customer shown in the statement, filled with the saved
        // values.
        page.editCustomer();
        EXPECT_EQ(page.formTitle(), "Edit customer");
        EXPECT_EQ(page.formName(), "Ama Serwaa");
        page.setFormNote("Pays on Fridays");
        ASSERT_TRUE(page.saveCustomer());
        EXPECT_EQ(lastToast(), "Saved");
        // The party line joins phone and note with " · ", and editing leaves the ₵80.00 from the
        // sale untouched.
        EXPECT_EQ(page.partyLine(), "+233 24 555 1234 · Pays on Fridays");
        EXPECT_EQ(page.partyBalance(), "₵80.00");
    }

    TEST_F(Screen, PaymentsMoveTheStatementAndADeleteAsksFirst)
    {
        const QString ama = addCustomer("Ama Serwaa", "024 555 1234");
        CustomersPage page(env);
        page.openCustomer(ama);
        EXPECT_TRUE(page.showingStatement());
        EXPECT_EQ(page.statementNote(), "Nothing owed or paid yet.");
        // With no entries there is nothing to send, so the statement cannot go out.
        EXPECT_FALSE(page.canSendStatement()) << "no entry to send";

        // The invoice number shown is the sale id's last six characters upper-cased:
        // "s-000000abc123" appears as INV-ABC123.
        sell("s-000000abc123", ama, "150.00", "2026-03-30T09:00:00.000Z");
        page.openCustomer(ama);
        page.openPayment();
        // The payment date starts at the fixture clock's day.
        EXPECT_EQ(page.paymentDate(), "2026-03-31");
        // Too many decimals, a negative, a word and zero are all refused with the same sentence.
        for (const char* refused : { "12.345", "-5", "ten", "0" }) {
            page.setPaymentAmount(QString::fromUtf8(refused));
            EXPECT_FALSE(page.savePayment()) << refused;
            EXPECT_EQ(page.amountError(), "Enter an amount above zero") << refused;
        }
        page.setPaymentAmount("100");
        // The 30th of February is not a real day, so the date is refused even though the amount is
        // valid.
        page.setPaymentDate("2026-02-30");
        EXPECT_FALSE(page.savePayment());
        EXPECT_EQ(page.dateError(), "Pick the day they paid.");
        // None of the refusals above wrote a payment.
        EXPECT_EQ(db->forBusiness(kShop).count(Table::CustomerPayments), 0);

        page.setPaymentDate("2026-03-31");
        // Method index 1 is shown as "MoMo" in the statement title.
        page.setPaymentMethodIndex(1);
        page.setPaymentNote("for the rice");
        ASSERT_TRUE(page.savePayment());
        EXPECT_EQ(lastToast(), "Payment recorded");
        // 150 − 100 leaves ₵50.00, and the list row below shows the same figure.
        EXPECT_EQ(page.partyBalance(), "₵50.00");
        EXPECT_EQ(titles(page),
            (QStringList {
                "Sale on credit, INV-ABC123 +₵150.00 ₵150.00", "Payment, MoMo · for the rice −₵100.00 ₵50.00" }));
        EXPECT_EQ(page.customerRows().rows()[0].balance, "₵50.00") << "the list follows";

        // Row 0 is the sale, row 1 the payment just recorded.
        const QString paymentId = page.entryRows().rows()[1].id;
        ASSERT_TRUE(page.deletePayment(paymentId));
        EXPECT_EQ(lastToast(), "Payment deleted");
        // Deleting the payment puts the balance back to the full ₵150.00, leaving only the sale on
        // the statement.
        EXPECT_EQ(page.partyBalance(), "₵150.00");
        EXPECT_EQ(page.entryRows().rows().size(), 1);

        // Paying more than is owed.
        page.openPayment();
        page.setPaymentAmount("200");
        ASSERT_TRUE(page.savePayment());
        // 150 − 200 = −₵50.00: the customer is marked overpaid and cannot be reminded, since
        // nothing is owed.
        EXPECT_EQ(page.partyBalance(), "−₵50.00");
        EXPECT_TRUE(page.overpaid());
        EXPECT_FALSE(page.canRemindParty());
    }

    TEST_F(Screen, ACreditNoteShowsWhatCameBackAndAVoidedSaleLeavesWithItsNotes)
    {
        const QString ama = addCustomer("Ama Serwaa");
        sell("sale-0000000aaa111", ama, "100.00", "2026-03-28T09:00:00.000Z");
        // The credit notes carry negative totals and point at their sales through returnOfId, so
        // the balance runs 100 − 36 + 40 − 10 = 94.
        sell("note-0000000bbb222", ama, "-36", "2026-03-29T09:00:00.000Z", { { "returnOfId", "sale-0000000aaa111" } });
        sell("sale-0000000ccc333", ama, "40.00", "2026-03-29T10:00:00.000Z");
        sell("note-0000000ddd444", ama, "-10", "2026-03-29T11:00:00.000Z", { { "returnOfId", "sale-0000000ccc333" } });
        // The second sale is voided: it and its credit note come off together.
        db->transaction([&](LocalDatabase::Tx& tx) {
            QJsonObject voided = *tx.get(Table::Sales, "sale-0000000ccc333");
            voided.insert("status", "voided");
            voided.insert("voidedAt", "2026-03-30T08:00:00.000Z");
            tx.put(Table::Sales, voided);
            // The void takes off the sale net of its note, 40 − 10 = 30, leaving 94 − 30 = 64.
            changeBalance(tx, kShop, ama, Decimal::fromString(std::string_view("-30")));
        });
        CustomersPage page(env);
        page.openCustomer(ama);
        // Neither the voided sale nor its credit note appears; only the first sale and its return
        // remain.
        EXPECT_EQ(titles(page),
            (QStringList {
                "Sale on credit, INV-AAA111 +₵100.00 ₵100.00", "Items returned from INV-AAA111 −₵36.00 ₵64.00" }));
        EXPECT_EQ(page.partyBalance(), "₵64.00") << "the balance and the statement agree";
    }

    // Through the till's own operations: a return's credit note comes off the statement
    // with the balance; a voided sale leaves both.
    TEST_F(Screen, TheTillsReturnsAndVoidsMoveTheStatementWithTheBalance)
    {
        catalogue::ProductInput input;
        input.name = QStringLiteral("Royal Rice 5kg");
        input.costPrice = Decimal::fromString(u"8.00");
        input.sellingPrice = Decimal::fromString(u"25.00");
        input.quantityInStock = Decimal(100);
        // The product is created through the catalogue repository so the till's own sale path can
        // sell it from stock.
        const QString rice = catalogue::ProductRepository(*db, {}).create(kShop, input, { "user-1", std::nullopt }).id;
        const QString ama = addCustomer("Ama Serwaa");
        auto sellRice = [&](int pieces) {
            till::SaleRequest request;
            request.businessId = kShop;
            request.cashierId = QStringLiteral("user-1");
            till::SaleRequestItem item;
            item.productId = rice;
            item.quantity = Decimal(pieces);
            item.unit = QStringLiteral("piece");
            item.unitPriceAtSale = input.sellingPrice;
            // 4 pieces at ₵25.00 give a ₵100.00 credit sale, and 2 pieces give ₵50.00.
            item.lineTotal = (Decimal(pieces) * input.sellingPrice).roundMoney();
            request.items = { item };
            request.subtotal = item.lineTotal;
            request.total = item.lineTotal;
            request.paymentMethod = till::PaymentMethod::Credit;
            request.creditCustomerId = ama;
            return till::completeSale(*db, request);
        };
        // An owner's access, built with a null second argument, is what the return and void calls
        // below act with.
        const access::Access manager = access::buildAccess(QStringLiteral("owner"), nullptr);
        const returns::Actor actor { kShop, QStringLiteral("user-1"), &manager };

        const till::CompletedSale first = sellRice(4);
        returns::ReturnRequest back;
        back.actor = actor;
        back.saleId = first.sale.value("id").toString();
        // One piece of the first sale's only line comes back, making a ₵25.00 credit note.
        back.lines = { { first.items.first().value("id").toString(), Decimal(1) } };
        back.reason = QStringLiteral("One bag was torn");
        returns::returnItems(*db, back);
        const till::CompletedSale second = sellRice(2);
        returns::VoidRequest cancel;
        cancel.actor = actor;
        cancel.saleId = second.sale.value("id").toString();
        cancel.reason = QStringLiteral("Rung up twice");
        // The second ₵50.00 sale is voided, so it must leave both the statement and the balance.
        returns::voidSale(*db, cancel);

        CustomersPage page(env);
        page.openCustomer(ama);
        // The invoice number is derived from the sale id the same way the statement derives it.
        const QString number = receipts::invoiceNumber(first.sale.value("id").toString());
        EXPECT_EQ(titles(page),
            (QStringList { "Sale on credit, " + number + " +₵100.00 ₵100.00",
                "Items returned from " + number + " −₵25.00 ₵75.00" }));
        // 100 − 25 = ₵75.00; the voided 50 is in neither figure.
        EXPECT_EQ(page.partyBalance(), "₵75.00") << "the balance and the statement agree";
    }

    TEST_F(Screen, AReminderAndAStatementGoToTheCustomersWhatsAppAsWritten)
    {
        // Eleven sales of ₵10.00 minus a ₵25.00 payment leave ₵85.00; the leading spaces in the
        // name are trimmed when saved.
        const QString ama = addCustomer("  Ama Serwaa Boateng", "024 555 1234");
        for (int i = 0; i < 11; ++i)
            sell(QStringLiteral("sale-%1").arg(i, 12, 10, QLatin1Char('0')), ama, "10.00",
                QStringLiteral("2026-03-%1T09:00:00.000Z").arg(10 + i));
        recordPayment(*db, kShop, "user-1", { ama, "25", "cash", "2026-03-30", {}, std::nullopt });

        CustomersPage page(env);
        page.remind(ama);
        ASSERT_EQ(opened.size(), 1);
        auto [to, text] = whatsApp(opened.last());
        // "024 555 1234" is sent to 233245551234: spaces go and the leading 0 becomes 233.
        EXPECT_EQ(to, "233245551234");
        // The greeting uses only the first name, and the shop's name and phone come from the
        // signed-in session.
        EXPECT_EQ(text,
            "Hello Ama, this is Adom Provisions.\n\nA friendly reminder that ₵85.00 is still owing on your account "
            "with us.\nYou can pay at the shop, or call us on 0302 123 456 to arrange it.\n\nThank you.");
        // A reminder is recorded with the clock's day and shown on the list row next to the phone.
        EXPECT_EQ(page.customerRows().rows()[0].phoneLine, "024 555 1234 · Reminded 31 Mar 2026");

        page.openCustomer(ama);
        EXPECT_EQ(page.remindedLine(), "Reminded from this device on 31 Mar 2026.");
        ASSERT_TRUE(page.canSendStatement());
        page.sendStatement();
        ASSERT_EQ(opened.size(), 2);
        std::tie(to, text) = whatsApp(opened.last());
        EXPECT_EQ(to, "233245551234");
        // Eleven sales and one payment make 12 entries; only the last 10 are sent, the sales of 12
        // to 20 March and the payment.
        QString expected = "*Adom Provisions*\nStatement for Ama Serwaa Boateng\n\n(the last 10 of 12)\n";
        for (int i = 2; i <= 10; ++i)
            expected += QStringLiteral("%1 Mar 2026: Bought on credit, INV-%2, ₵10.00\n")
                            .arg(10 + i)
                            .arg(i, 6, 10, QLatin1Char('0'));
        expected += "30 Mar 2026: Paid, ₵25.00\n\n*Owing now: ₵85.00*";
        EXPECT_EQ(text, expected);

        // A shop without a phone asks them to pass by; a number WhatsApp cannot read is left
        // for the person to pick.
        signIn(QStringLiteral("owner"), QString());
        const QString kofi = addCustomer("Kofi", "5551234");
        sell("s-kofi", kofi, "5.00", "2026-03-30T09:00:00.000Z");
        // The page is reloaded so it picks up the new customer and the new session.
        page.reload();
        page.remind(kofi);
        std::tie(to, text) = whatsApp(opened.last());
        // "5551234" cannot be turned into a WhatsApp number, so the link names no recipient.
        EXPECT_EQ(to, "");
        EXPECT_TRUE(text.contains("\nYou can pay at the shop when you next pass by.\n")) << text.toStdString();
    }

    TEST_F(Screen, APersonWithoutTheBookKeepingRightChangesNothing)
    {
        const QString ama = addCustomer("Ama Serwaa", "024 555 1234");
        sell("s1", ama, "150.00", "2026-03-30T09:00:00.000Z");
        // The cashier role is used here as the one without the right to keep the customer book.
        signIn(QStringLiteral("cashier"));
        CustomersPage page(env);
        EXPECT_FALSE(page.canManage());
        // Ama owes money and has a phone, yet cannot be reminded by this person.
        EXPECT_FALSE(page.customerRows().rows()[0].canRemind);
        page.openNewCustomer();
        EXPECT_FALSE(page.formOpen());
        page.openCustomer(ama);
        page.openPayment();
        EXPECT_FALSE(page.paymentOpen());
        page.remind(ama);
        // No link was built, so the refused reminder reached nowhere.
        EXPECT_TRUE(opened.isEmpty());
    }

    // The screen itself, offscreen, through every state a person meets: it loads and
    // changes without a QML warning. With VQ_CUSTOMERS_SCREENSHOTS set to a folder, each
    // state is saved there as a picture.
    TEST_F(Screen, EveryStateOfTheScreenShowsWithoutAWarning)
    {
        const QString ama = addCustomer("Ama Serwaa", "024 555 1234");
        const QString kojo = addCustomer("Kojo Mensah");
        addCustomer("Efua Owusu", "020 111 2222");
        sell("sale-0000000aaa111", ama, "150.00", "2026-03-28T09:00:00.000Z");
        sell("note-0000000bbb222", ama, "-36", "2026-03-29T09:00:00.000Z", { { "returnOfId", "sale-0000000aaa111" } });
        sell("sale-0000000ccc333", kojo, "42.50", "2026-03-29T10:00:00.000Z");
        recordPayment(*db, kShop, "user-1", { ama, "50", "momo", "2026-03-30", "first part", std::nullopt });

        // Constructed from the same environment before the view loads, and kept until the test
        // ends.
        CustomersContext context(env);
        QQuickView view;
        // The qrc:/ import path, together with the plugins imported above, lets the engine find
        // the Vendorquill modules.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        QList<QQmlError> warnings;
        // Every warning the engine reports is kept and turned into a test failure at the end.
        QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& w) { warnings += w; });
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1100, 760);
        view.setSource(QUrl(QStringLiteral("qrc:/Vendorquill/Customers/CustomersScreen.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready)
            << (view.errors().isEmpty() ? "" : view.errors().first().toString().toStdString());
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The page the test drives is the CustomersPage object found under the loaded root item.
        auto* page = view.rootObject()->findChild<CustomersPage*>();
        ASSERT_TRUE(page);
        const QByteArray dir = qgetenv("VQ_CUSTOMERS_SCREENSHOTS");
        auto shoot = [&](const char* name) {
            // A short wait lets the view process events and redraw before the grab, even when no
            // folder is set.
            QTest::qWait(50);
            if (!dir.isEmpty())
                view.grabWindow().save(QString::fromLocal8Bit(dir) + "/customers-" + name + ".png");
        };
        ASSERT_EQ(page->customerRows().rows().size(), 3);
        shoot("list");
        page->remind(ama);
        shoot("list-reminded");
        page->openNewCustomer();
        page->setFormPhone("555-1234");
        // With no name and a bad phone the save is refused, leaving the form open with its errors
        // for the picture.
        page->saveCustomer();
        shoot("new-customer-refused");
        page->closeForm();
        page->openCustomer(ama);
        shoot("statement");
        page->openPayment();
        page->setPaymentAmount("12.345");
        page->savePayment();
        shoot("payment-refused");
        page->closePayment();
        page->editCustomer();
        shoot("edit-customer");
        page->closeForm();
        page->openCustomer(kojo);
        page->openPayment();
        // Kojo owes ₵42.50, so paying 60 leaves −₵17.50 and shows the overpaid statement.
        page->setPaymentAmount("60");
        page->savePayment();
        shoot("statement-overpaid");
        page->backToList();
        page->setSearch("nobody");
        shoot("search-empty");
        EXPECT_EQ(page->customerRows().rows().size(), 0);

        // Warnings are checked only after all states have been shown, so one warning does not hide
        // the ones after it.
        for (const QQmlError& warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

} // namespace
} // namespace vq::customers
