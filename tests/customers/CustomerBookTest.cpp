/*
 * Tests the customer book against a real local database in a temporary folder: how the forms read
 * phones and amounts, how customers are saved, how payments move balances and can be taken back,
 * and how statements are built. The Book fixture opens a fresh LocalDatabase for each test and
 * passes BookOptions whose clock reads the fixture's clock field, so a test changes the time the
 * book sees by assigning to clock. Its helpers go through the same saveCustomer and recordPayment
 * calls the app uses. After a change, the tests read the outbox for kShop to check what was queued
 * for sync and what was not.
 */
#include "CustomerBook.h"
#include "DeviceRecords.h"
#include "Outbox.h"
#include "Product.h"
#include "ReceiptDocument.h"
#include "Statement.h"
#include "TempDir.h"
#include "UserError.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace vq::customers {
namespace {

    // kOtherShop exists to prove scoping: records saved under it must never be read, listed or
    // changed through calls made for kShop.
    const QString kShop = QStringLiteral("shop-1");
    const QString kOtherShop = QStringLiteral("shop-2");
    const QString kUser = QStringLiteral("user-1");

    // The defaults make a completed credit sale, the only kind the statement test expects to see
    // listed; passing "cash" or "voided" builds rows that the statement must leave out.
    QJsonObject sale(const QString& id, const QString& customerId, const QString& total, const QString& createdAt,
        const QString& method = QStringLiteral("credit"), const QString& status = QStringLiteral("completed"))
    {
        return { { "id", id }, { "businessId", kShop }, { "customerId", customerId }, { "total", total },
            { "paymentMethod", method }, { "status", status }, { "createdAt", createdAt } };
    }

    class Book : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            // Every test gets its own folder from m_dir, so no rows or outbox entries carry over
            // from one test to the next.
            auto opened = LocalDatabase::open(m_dir.filePath(QStringLiteral("tillharbour")));
            ASSERT_TRUE(opened.ok());
            db = opened.take();
            // The lambda captures this and reads clock each time it is called, not once here, so
            // later assignments such as clock.addDays(1) change the createdAt and updatedAt that
            // the book stamps.
            options.clock = [this] { return clock; };
        }

        QJsonObject addCustomer(const QString& name, const QString& phone = {})
        {
            // A std::nullopt id makes this a new customer, and the empty note becomes null in the
            // stored record.
            return saveCustomer(*db, kShop, { std::nullopt, name, phone, {} }, options);
        }

        QJsonObject pay(const QString& customerId, const QString& amount, const QString& paidOn = "2026-03-31",
            const QString& note = {})
        {
            // The method is always "cash" here, which the statement test reads back as the entry's
            // paymentMethod; paidOn defaults to the clock's own day.
            return recordPayment(
                *db, kShop, kUser, { customerId, amount, "cash", paidOn, note, std::nullopt }, options);
        }

        // Raises a balance as a credit sale does, with its sale record.
        void sellOnCredit(const QString& customerId, const QString& total, const QString& saleId)
        {
            // The sale row and the balance change share one transaction, as a real credit sale
            // does, so the statement and the balance agree. A negative total, as in a credit note,
            // lowers the balance.
            db->transaction([&](LocalDatabase::Tx& tx) {
                tx.put(Table::Sales, sale(saleId, customerId, total, catalogue::isoTime(clock)));
                // changeBalance only finds customers of kShop, so for another shop's customer this
                // moves nothing; see PaymentOfAnotherShopCannotBeDeletedFromThisOne.
                changeBalance(tx, kShop, customerId, Decimal::fromString(QStringView(total)));
            });
        }

        // Balances are stored as text with two decimals, so comparisons use strings such as
        // "150.00", not numbers.
        QString balanceOf(const QString& customerId) const
        {
            return db->forBusiness(kShop).get(Table::Customers, customerId)->value(u"balance").toString();
        }

        QList<QJsonObject> outbox() const { return Outbox::pending(db->reader(), kShop); }

        QTemporaryDir m_dir;
        std::unique_ptr<LocalDatabase> db;
        // A fixed UTC instant keeps every createdAt string the book writes the same from run to
        // run.
        QDateTime clock = QDateTime(QDate(2026, 3, 31), QTime(10, 0), QTimeZone::utc());
        BookOptions options;
    };

    // ---- forms -----------------------------------------------------------------------------

    struct PhoneCase {
        const char* typed;
        bool formAccepts;
        // An empty chatNumber is compared against value_or(QString()), so it stands for
        // whatsAppRecipient returning no number at all.
        const char* chatNumber; // "" when WhatsApp should ask whom to send to
    };
    class PhoneForms : public ::testing::TestWithParam<PhoneCase> { };

    TEST_P(PhoneForms, FormCheckAndChatNumber)
    {
        const PhoneCase c = GetParam();
        const QString typed = QString::fromUtf8(c.typed);
        // The form accepts exactly when phoneProblem finds no problem; the chat number is checked
        // separately because the two readings differ.
        EXPECT_EQ(!phoneProblem(typed, PhoneRule::Form).has_value(), c.formAccepts) << c.typed;
        EXPECT_EQ(receipts::whatsAppRecipient(typed).value_or(QString()), QString::fromUtf8(c.chatNumber)) << c.typed;
    }

    // The cases show the two readings disagree: "024-555-1234" is refused by the form yet still
    // gives a chat number, and "5551234" passes the form but gives none.
    INSTANTIATE_TEST_SUITE_P(GhanaianWays, PhoneForms,
        ::testing::Values(PhoneCase { "024 555 1234", true, "233245551234" },
            PhoneCase { "+233 24 555 1234", true, "233245551234" }, PhoneCase { "0245551234", true, "233245551234" },
            PhoneCase { "  0245551234  ", true, "233245551234" }, PhoneCase { "233245551234", true, "233245551234" },
            PhoneCase { "555-1234", false, "" }, PhoneCase { "024-555-1234", false, "233245551234" },
            PhoneCase { "12345", false, "" }, PhoneCase { "0245551234 ext 2", false, "" },
            PhoneCase { "+233 24 555 1234 0000", false, "" }, PhoneCase { "5551234", true, "" }));

    struct AmountCase {
        const char* typed;
        const char* stored; // "" when refused
    };
    class Amounts : public ::testing::TestWithParam<AmountCase> { };

    TEST_P(Amounts, ReadAsTheFormDoes)
    {
        const AmountCase c = GetParam();
        const AmountReading reading = readPaymentAmount(QString::fromUtf8(c.typed));
        // An empty expected value marks a refusal; every refused reading carries the same
        // sentence, whatever the reason.
        if (*c.stored == '\0') {
            EXPECT_FALSE(reading.amount) << c.typed;
            EXPECT_EQ(reading.problem, QStringLiteral("Enter an amount above zero"));
        } else {
            ASSERT_TRUE(reading.amount) << c.typed;
            EXPECT_EQ(catalogue::moneyText(*reading.amount), QString::fromUtf8(c.stored));
        }
    }

    // The refusals trace the rules: at most two decimals, digits on both sides of any point, no
    // sign, exponent or grouping comma, above zero, and at most 999999999.99.
    INSTANTIATE_TEST_SUITE_P(Typed, Amounts,
        ::testing::Values(AmountCase { "100", "100.00" }, AmountCase { " 12.5 ", "12.50" },
            AmountCase { "0.01", "0.01" }, AmountCase { "999999999.99", "999999999.99" }, AmountCase { "12.345", "" },
            AmountCase { "-5", "" }, AmountCase { "ten", "" }, AmountCase { "0", "" }, AmountCase { "0.00", "" },
            AmountCase { "", "" }, AmountCase { "1e3", "" }, AmountCase { "1,000", "" },
            AmountCase { "1000000000", "" }, AmountCase { ".5", "" }, AmountCase { "5.", "" }));

    // ---- customers -------------------------------------------------------------------------

    TEST_F(Book, NewCustomerStartsAtZeroAndStoresPhoneAsTypedTrimmed)
    {
        // Name and phone both come back trimmed, but the phone keeps its spaces and plus sign as
        // typed.
        const QJsonObject c = addCustomer("  Ama Mensah ", " +233 24 555 1234 ");
        EXPECT_EQ(c.value(u"name").toString(), "Ama Mensah");
        EXPECT_EQ(c.value(u"phone").toString(), "+233 24 555 1234");
        EXPECT_TRUE(c.value(u"note").isNull());
        EXPECT_EQ(c.value(u"balance").toString(), "0.00");
        const auto queued = outbox();
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(queued[0].value(u"entity").toString(), "customer");
        EXPECT_EQ(queued[0].value(u"operation").toString(), "create");
        EXPECT_EQ(queued[0].value(u"entityId").toString(), c.value(u"id").toString());
        // The queued payload carries only name, phone and note; id and balance are not part of it.
        EXPECT_EQ(queued[0].value(u"payload").toObject(),
            (QJsonObject { { "name", "Ama Mensah" }, { "phone", "+233 24 555 1234" }, { "note", QJsonValue::Null } }));
    }

    TEST_F(Book, EditKeepsBalanceAndCreationAndQueuesUpdate)
    {
        const QJsonObject c = addCustomer("Ama");
        const QString id = c.value(u"id").toString();
        // A balance of 150.00 before the edit proves that saving with an id changes details but
        // never the balance.
        sellOnCredit(id, "150.00", "s1");
        // Moving the clock a day makes updatedAt differ from createdAt, which must stay as first
        // stamped.
        clock = clock.addDays(1);
        const QJsonObject edited = saveCustomer(*db, kShop, { id, "Ama Owusu", "", "pays on Fridays" }, options);
        EXPECT_EQ(edited.value(u"balance").toString(), "150.00");
        EXPECT_EQ(edited.value(u"createdAt"), c.value(u"createdAt"));
        EXPECT_NE(edited.value(u"updatedAt"), c.value(u"updatedAt"));
        EXPECT_EQ(outbox().last().value(u"operation").toString(), "update");
    }

    struct BadCustomer {
        const char* name;
        const char* phone;
        int noteLength;
        const char* sentence;
    };
    // Joins the Book fixture with a parameter so each refused form runs against a fresh, empty
    // database.
    class RefusedCustomers : public Book, public ::testing::WithParamInterface<BadCustomer> { };

    TEST_P(RefusedCustomers, NothingWritten)
    {
        const BadCustomer c = GetParam();
        try {
            // QString(c.noteLength, 'n') builds a note of exactly that length; 201 is one past the
            // 200-character limit.
            saveCustomer(*db, kShop,
                { std::nullopt, QString::fromUtf8(c.name), QString::fromUtf8(c.phone), QString(c.noteLength, 'n') },
                options);
            FAIL() << "accepted " << c.name;
        } catch (const UserError& e) {
            EXPECT_EQ(e.sentence(), QString::fromUtf8(c.sentence));
        }
        // A refused save must leave neither a customer row nor an outbox entry.
        EXPECT_EQ(db->forBusiness(kShop).count(Table::Customers), 0);
        EXPECT_TRUE(outbox().isEmpty());
    }

    // The long name is ten "Kwabena " (80 characters) plus "K", one past the 80-character limit.
    INSTANTIATE_TEST_SUITE_P(Form, RefusedCustomers,
        ::testing::Values(BadCustomer { "   ", "", 0, "Enter a name" },
            BadCustomer { "Kofi", "555-1234", 0, "Enter a phone number, for example 024 555 1234" },
            BadCustomer { "Kofi", "", 201, "Keep the note to 200 characters or fewer." },
            BadCustomer { "Kwabena Kwabena Kwabena Kwabena Kwabena Kwabena Kwabena Kwabena Kwabena Kwabena K", "", 0,
                "Keep the name to 80 characters or fewer." }));

    // PhoneRule::AsTyped takes "555-1234", which the form rule refuses, yet two numbers in one
    // field still throw UserError.
    TEST_F(Book, QuickAddTakesPhoneAsTypedWithinWhatTheServiceKeeps)
    {
        const QJsonObject c
            = saveCustomer(*db, kShop, { std::nullopt, "Yaw", "555-1234", {}, PhoneRule::AsTyped }, options);
        EXPECT_EQ(c.value(u"phone").toString(), "555-1234");
        EXPECT_THROW(saveCustomer(*db, kShop,
                         { std::nullopt, "Yaw", "024 555 1234 / 020 111 2222", {}, PhoneRule::AsTyped }, options),
            UserError);
    }

    TEST_F(Book, AnotherShopsCustomerIsNeverOverwritten)
    {
        const QJsonObject theirs = saveCustomer(*db, kOtherShop, { std::nullopt, "Esi", "", "" }, options);
        const QString id = theirs.value(u"id").toString();
        // Reusing another shop's customer id from kShop throws rather than overwriting, and queues
        // nothing.
        EXPECT_THROW(saveCustomer(*db, kShop, { id, "Stolen", "", "" }, options), UserError);
        EXPECT_EQ(db->forBusiness(kOtherShop).get(Table::Customers, id)->value(u"name").toString(), "Esi");
        EXPECT_TRUE(outbox().isEmpty());
    }

    // "kojo" sorts after "Efua" only if case is ignored; Adwoa belongs to kOtherShop and must not
    // be listed.
    TEST_F(Book, CustomersSortedByNameIgnoringCaseAndScopedToTheShop)
    {
        addCustomer("kojo");
        addCustomer("Abena");
        addCustomer("Efua");
        saveCustomer(*db, kOtherShop, { std::nullopt, "Adwoa", "", "" }, options);
        QStringList names;
        for (const QJsonObject& c : customersOf(*db, kShop))
            names << c.value(u"name").toString();
        EXPECT_EQ(names, (QStringList { "Abena", "Efua", "kojo" }));
    }

    // ---- payments and balances ---------------------------------------------------------------

    TEST_F(Book, PaymentLowersBalanceAndDeletingItRaisesItOnce)
    {
        const QString id = addCustomer("Ama").value(u"id").toString();
        sellOnCredit(id, "150.00", "s1");
        const QJsonObject payment = pay(id, "100");
        // 150.00 owed minus 100 paid leaves 50.00; the typed "100" is queued as "100.00".
        EXPECT_EQ(balanceOf(id), "50.00");
        const auto queued = outbox().last();
        EXPECT_EQ(queued.value(u"entity").toString(), "customerPayment");
        EXPECT_EQ(queued.value(u"operation").toString(), "create");
        const QJsonObject body = queued.value(u"payload").toObject();
        EXPECT_EQ(body.value(u"partyId").toString(), id);
        EXPECT_EQ(body.value(u"amount").toString(), "100.00");
        EXPECT_EQ(body.value(u"paymentMethod").toString(), "cash");
        EXPECT_EQ(body.value(u"paidOn").toString(), "2026-03-31");
        EXPECT_TRUE(body.value(u"note").isNull());
        EXPECT_TRUE(body.value(u"branchId").isNull());

        const QString paymentId = payment.value(u"id").toString();
        const qsizetype before = outbox().size();
        // Deleting adds one "delete" entry with an empty payload and puts the 100.00 back.
        EXPECT_TRUE(deletePayment(*db, kShop, paymentId, options));
        EXPECT_EQ(balanceOf(id), "150.00");
        EXPECT_EQ(outbox().size(), before + 1);
        EXPECT_EQ(outbox().last().value(u"operation").toString(), "delete");
        EXPECT_TRUE(outbox().last().value(u"payload").toObject().isEmpty());

        // A second tap, or a delete from a statement read before the first.
        EXPECT_FALSE(deletePayment(*db, kShop, paymentId, options));
        // The second delete returns false and changes neither balance nor outbox, while the row
        // stays behind marked with a deletedAt string.
        EXPECT_EQ(balanceOf(id), "150.00");
        EXPECT_EQ(outbox().size(), before + 1);
        EXPECT_TRUE(db->forBusiness(kShop).get(Table::CustomerPayments, paymentId)->value(u"deletedAt").isString());
    }

    TEST_F(Book, OverpaymentLeavesNegativeBalance)
    {
        const QString id = addCustomer("Ama").value(u"id").toString();
        sellOnCredit(id, "150.00", "s1");
        pay(id, "200.00");
        // An overpayment is not refused: 150.00 owed minus 200.00 paid is stored as -50.00, money
        // held for the customer.
        EXPECT_EQ(balanceOf(id), "-50.00");
    }

    TEST_F(Book, RefusedPaymentsChangeNothing)
    {
        const QString id = addCustomer("Ama").value(u"id").toString();
        sellOnCredit(id, "150.00", "s1");
        const qsizetype before = outbox().size();
        // Each case breaks one field only, so every sentence names one cause; "nobody" is a
        // customer this device has never stored.
        const QList<std::pair<PaymentInput, QString>> cases {
            { { id, "12.345", "cash", "2026-03-31", {}, {} }, "Enter an amount above zero" },
            { { id, "-5", "cash", "2026-03-31", {}, {} }, "Enter an amount above zero" },
            { { id, "fifty", "cash", "2026-03-31", {}, {} }, "Enter an amount above zero" },
            { { id, "50", "cheque", "2026-03-31", {}, {} }, "Pick how they paid: cash, MoMo, card or bank transfer." },
            { { id, "50", "momo", "31/03/2026", {}, {} }, "Pick the day they paid." },
            { { id, "50", "momo", "2026-02-30", {}, {} }, "Pick the day they paid." },
            { { id, "50", "momo", "2026-03-31", QString(201, 'x'), {} }, "Keep the note to 200 characters or fewer." },
            { { "nobody", "50", "momo", "2026-03-31", {}, {} },
                "This customer is not on this device yet. Try again after it syncs." },
        };
        for (const auto& [input, sentence] : cases) {
            try {
                recordPayment(*db, kShop, kUser, input, options);
                ADD_FAILURE() << "accepted " << input.amount.toStdString();
            } catch (const UserError& e) {
                EXPECT_EQ(e.sentence(), sentence);
            }
        }
        // After every refusal, balance, payment table and outbox are just as they were before the
        // loop.
        EXPECT_EQ(balanceOf(id), "150.00");
        EXPECT_EQ(db->forBusiness(kShop).count(Table::CustomerPayments), 0);
        EXPECT_EQ(outbox().size(), before);
    }

    TEST_F(Book, PaymentOfAnotherShopCannotBeDeletedFromThisOne)
    {
        const QString theirs
            = saveCustomer(*db, kOtherShop, { std::nullopt, "Esi", "", "" }, options).value(u"id").toString();
        sellOnCredit(theirs, "10.00", "x"); // not their shop: nothing moves
        const QJsonObject payment
            = recordPayment(*db, kOtherShop, kUser, { theirs, "5", "cash", "2026-03-31", {}, {} }, options);
        try {
            deletePayment(*db, kShop, payment.value(u"id").toString(), options);
            FAIL();
        } catch (const UserError& e) {
            // A payment of another shop gets the same sentence as one the device has never seen.
            EXPECT_EQ(e.sentence(), "This payment is not on this device yet. Try again after it syncs.");
        }
        // Only the payment moved the other shop's balance: 0.00 minus 5.00 is -5.00; the credit
        // sale above went nowhere.
        EXPECT_EQ(db->forBusiness(kOtherShop).get(Table::Customers, theirs)->value(u"balance").toString(), "-5.00");
    }

    TEST_F(Book, BalanceChangeForCustomerNotOnDeviceDoesNothing)
    {
        db->transaction([&](LocalDatabase::Tx& tx) {
            // An unknown customer makes changeBalance return false, and no customer row is created
            // for it.
            EXPECT_FALSE(changeBalance(tx, kShop, "unknown", Decimal::fromString(std::string_view("10"))));
        });
        EXPECT_EQ(db->forBusiness(kShop).count(Table::Customers), 0);
    }

    // ---- statements --------------------------------------------------------------------------

    TEST_F(Book, StatementRunsBalanceAndPlacesLatePaymentsAtEndOfTheirDay)
    {
        const QString id = addCustomer("Ama").value(u"id").toString();
        clock = QDateTime(QDate(2026, 3, 30), QTime(9, 0), QTimeZone::utc());
        sellOnCredit(id, "150.00", "s1");
        clock = QDateTime(QDate(2026, 3, 31), QTime(8, 0), QTimeZone::utc());
        sellOnCredit(id, "20.00", "s2");
        clock = QDateTime(QDate(2026, 3, 31), QTime(7, 30), QTimeZone::utc());
        // A cash sale to the same customer owes nothing and stays off the statement; so do a
        // voided credit sale and the credit note of a return taken from it before the void.
        db->transaction([&](LocalDatabase::Tx& tx) {
            // The cash sale, the voided sale and the credit note whose returnOfId points at that
            // voided sale must all stay off the statement.
            tx.put(Table::Sales, sale("cash", id, "99.00", "2026-03-30T10:00:00.000Z", "cash"));
            tx.put(Table::Sales, sale("void", id, "77.00", "2026-03-30T11:00:00.000Z", "credit", "voided"));
            tx.put(Table::Sales, sale("note", id, "-30.00", "2026-03-31T12:00:00.000Z"));
            QJsonObject noteOfVoided = sale("void-note", id, "-7.00", "2026-03-30T10:30:00.000Z");
            noteOfVoided.insert("returnOfId", "void");
            tx.put(Table::Sales, noteOfVoided);
        });
        clock = QDateTime(QDate(2026, 3, 31), QTime(9, 0), QTimeZone::utc());
        // Recorded on the second day for the first, it is placed at the end of the first day, so
        // it falls after s1 and before s2.
        pay(id, "100", "2026-03-30", "by Kojo"); // recorded today for yesterday
        pay(id, "10", "2026-03-31"); // today, at 09:00
        const QString deleted = pay(id, "5", "2026-03-31").value(u"id").toString();
        deletePayment(*db, kShop, deleted, options);

        const auto statement = statementOf(*db, kShop, id);
        ASSERT_TRUE(statement);
        QStringList rows;
        for (const QJsonValue& v : statement->entries) {
            const QJsonObject e = v.toObject();
            rows << e.value(u"kind").toString() + " " + e.value(u"amount").toString() + " "
                    + e.value(u"balanceAfter").toString() + " " + e.value(u"description").toString();
        }
        // Traced: s1 150.00 gives 150.00, the late payment brings 50.00, s2 adds 20 to 70.00, the
        // 09:00 payment brings 60.00, and the 12:00 credit note brings 30.00; the deleted 5.00
        // payment is left out.
        EXPECT_EQ(rows,
            (QStringList { "sale 150.00 150.00 ", "payment -100.00 50.00 by Kojo", "sale 20.00 70.00 ",
                "payment -10.00 60.00 ", "sale -30.00 30.00 " }));
        // A payment's "at" shows the day it was paid, not the sort time used to order it.
        EXPECT_EQ(statement->entries[1].toObject().value(u"at").toString(), "2026-03-30");
        EXPECT_EQ(statement->entries[1].toObject().value(u"paymentMethod").toString(), "cash");
        // Only payment entries carry paymentMethod; sale entries leave the key out.
        EXPECT_FALSE(statement->entries[0].toObject().contains(u"paymentMethod"));
        // Both an unknown customer and a customer asked for under the wrong shop give no statement
        // at all.
        EXPECT_FALSE(statementOf(*db, kShop, "nobody"));
        EXPECT_FALSE(statementOf(*db, kOtherShop, id));
    }

    struct SortCase {
        const char* paidOn;
        const char* createdAt;
        const char* sortTime;
    };
    class PaymentPlaces : public ::testing::TestWithParam<SortCase> { };

    TEST_P(PaymentPlaces, SortTime)
    {
        const SortCase c = GetParam();
        // The rule in the cases: when paidOn is the day of createdAt, createdAt is kept; when it
        // is any other day, earlier or later, the payment sorts at 23:59:59.999Z of paidOn.
        EXPECT_EQ(paymentSortTime({ { "paidOn", c.paidOn }, { "createdAt", c.createdAt } }), QString(c.sortTime));
    }

    INSTANTIATE_TEST_SUITE_P(Days, PaymentPlaces,
        ::testing::Values(SortCase { "2026-03-31", "2026-03-31T09:00:00.000Z", "2026-03-31T09:00:00.000Z" },
            SortCase { "2026-03-30", "2026-03-31T09:00:00.000Z", "2026-03-30T23:59:59.999Z" },
            SortCase { "2026-04-01", "2026-03-31T09:00:00.000Z", "2026-04-01T23:59:59.999Z" }));

} // namespace
} // namespace vq::customers
