#include "BleChunkWriter.h"
#include "BleLink.h"
#include "BluetoothPrinter.h"
#include "DialogPrinting.h"
#include "ReceiptDocument.h"
#include "SerialPrinting.h"
#include "TempDir.h"
#include "UsbTransport.h"

#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libusb.h>
#include <stdlib.h>
#include <unistd.h>

using namespace vq::receipts;

namespace {

// A characteristic that refuses chosen writes, answers late or never.
class FakeCharacteristic : public BleWritePort {
public:
    // Take adds the chunk to `taken` and reports success. Refuse reports failure and keeps no
    // bytes. Never records the offer but never calls the completion.
    enum class Answer { Take, Refuse, Never };

    // Returned by supportsWriteWithResponse; the tests expect every write's response flag,
    // recorded in responseModes, to follow it.
    bool withResponse = true;
    // Picks each write's answer from its zero-based call index and its bytes; the default takes
    // every chunk.
    std::function<Answer(int call, const QByteArray& chunk)> script
        = [](int, const QByteArray&) { return Answer::Take; };
    QList<QByteArray> offered; // every chunk written, taken or not
    QByteArray taken; // what the printer printed
    QList<bool> responseModes;
    // When positive, the answer is posted on a single-shot timer after this many milliseconds
    // instead of running inside write, so a writer's time limit can expire first.
    int answerDelayMs = 0;

    bool supportsWriteWithResponse() const override { return withResponse; }
    void write(const QByteArray& chunk, bool response, std::function<void(bool)> done) override
    {
        // The index is read before the append, so the first write sees 0.
        const Answer a = script(int(offered.size()), chunk);
        offered.append(chunk);
        responseModes.append(response);
        // No completion runs, so only the writer's own time limit can end the wait for this chunk.
        if (a == Answer::Never)
            return;
        // The chunk and the completion are captured by value so a delayed answer still has them
        // after write returns; `this` is captured as a pointer, so the fake must outlive any
        // pending timer.
        auto answer = [this, a, chunk, done] {
            if (a == Answer::Take)
                taken += chunk;
            done(a == Answer::Take);
        };
        if (answerDelayMs > 0)
            QTimer::singleShot(answerDelayMs, answer);
        else
            answer();
    }
};

// Fills byte i with i*7+3 cut to a char, giving bytes 3, 10, 17 and so on, so a dropped, repeated
// or reordered chunk changes the content.
QByteArray receiptOf(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

// Spins the event loop for up to 5 s; if no answer comes, the expectation fails and notHandled is
// returned, so later comparisons fail instead of reading an empty optional.
PrintResult writeAndWait(BleChunkWriter& writer, const QByteArray& bytes)
{
    std::optional<PrintResult> result;
    writer.write(bytes, [&](const PrintResult& r) { result = r; });
    EXPECT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }, 5000));
    return result.value_or(PrintResult::notHandled());
}

// Lists chunk lengths in write order, so the splitting can be checked without comparing bytes.
QList<int> sizes(const QList<QByteArray>& chunks)
{
    QList<int> out;
    for (const QByteArray& c : chunks)
        out << int(c.size());
    return out;
}

TEST(BleChunks, WholeReceiptIn180ByteChunks)
{
    FakeCharacteristic printer;
    BleChunkWriter writer(&printer);
    const QByteArray bytes = receiptOf(400);
    EXPECT_EQ(writeAndWait(writer, bytes), PrintResult::printed());
    // 400 bytes at 180 per chunk: 180 + 180 leaves 40.
    EXPECT_EQ(sizes(printer.offered), (QList<int> { 180, 180, 40 }));
    EXPECT_EQ(printer.taken, bytes);
    EXPECT_EQ(printer.responseModes, (QList<bool> { true, true, true }));
}

TEST(BleChunks, WithoutResponseWhenTheCharacteristicOnlyTakesThat)
{
    FakeCharacteristic printer;
    printer.withResponse = false;
    BleChunkWriter writer(&printer);
    // 200 bytes split into 180 + 20, so there is one false entry per chunk.
    EXPECT_EQ(writeAndWait(writer, receiptOf(200)), PrintResult::printed());
    EXPECT_EQ(printer.responseModes, (QList<bool> { false, false }));
}

TEST(BleChunks, RefusedFirstChunkFallsBackTo20Bytes)
{
    FakeCharacteristic printer;
    printer.script = [](int, const QByteArray& chunk) {
        return chunk.size() > 20 ? FakeCharacteristic::Answer::Refuse : FakeCharacteristic::Answer::Take;
    };
    BleChunkWriter writer(&printer);
    const QByteArray bytes = receiptOf(65);
    EXPECT_EQ(writeAndWait(writer, bytes), PrintResult::printed());
    // The whole 65-byte receipt fits in the first chunk; once that is refused, the writer starts
    // again from byte 0 in 20-byte chunks: 20 + 20 + 20 + 5 = 65.
    EXPECT_EQ(sizes(printer.offered), (QList<int> { 65, 20, 20, 20, 5 }));
    EXPECT_EQ(printer.taken, bytes); // every byte once, in order
}

TEST(BleChunks, RefusingEvenSmallChunksIsUnreachable)
{
    FakeCharacteristic printer;
    printer.script = [](int, const QByteArray&) { return FakeCharacteristic::Answer::Refuse; };
    BleChunkWriter writer(&printer);
    EXPECT_EQ(writeAndWait(writer, receiptOf(300)), PrintResult::unavailable(UnavailableReason::Unreachable));
    // A refused 180-byte chunk and a refused 20-byte retry, and then no further attempts.
    EXPECT_EQ(sizes(printer.offered), (QList<int> { 180, 20 }));
}

TEST(BleChunks, FailureAfterPartOfTheReceiptIsNotResent)
{
    // Without `small`, call 0 takes 180 bytes and call 1 fails. With `small`, call 0 (180) is
    // refused, calls 1 and 2 take 20 bytes each, and call 3 fails.
    for (bool small : { false, true }) {
        FakeCharacteristic printer;
        // With `small`, the first 180 is refused, two 20-byte chunks go through, then it fails.
        printer.script = [small](int call, const QByteArray& chunk) {
            if (small && call == 0)
                return FakeCharacteristic::Answer::Refuse;
            const int failAt = small ? 3 : 1;
            (void)chunk;
            return call == failAt ? FakeCharacteristic::Answer::Refuse : FakeCharacteristic::Answer::Take;
        };
        BleChunkWriter writer(&printer);
        const QByteArray bytes = receiptOf(500);
        // Once some bytes have been printed, the result is the unfinished-print failure rather
        // than unreachable.
        EXPECT_EQ(writeAndWait(writer, bytes), PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
        // What was printed stays printed: 180 bytes in the first case, 2 × 20 = 40 in the second.
        EXPECT_EQ(printer.taken, bytes.left(small ? 40 : 180));
        // The counts include the refused offers: calls 0–1, or calls 0–3.
        EXPECT_EQ(printer.offered.size(), small ? 4 : 2); // nothing after the failure
    }
}

TEST(BleChunks, AChunkThatNeverAnswersTimesOutAndLateAnswersAreIgnored)
{
    FakeCharacteristic silent;
    silent.script = [](int, const QByteArray&) { return FakeCharacteristic::Answer::Never; };
    // The second argument is the limit that every test here waits on; 50 keeps the silent case
    // short.
    BleChunkWriter writer(&silent, 50);
    EXPECT_EQ(writeAndWait(writer, receiptOf(100)), PrintResult::unavailable(UnavailableReason::Unreachable));

    // Answers arrive after the limit: the first write counts as failed even though
    // the printer took it later, and the result is reported once.
    FakeCharacteristic slow;
    // Each answer takes 120 ms against a 50 ms limit, so the first 100-byte chunk times out before
    // the printer takes it.
    slow.answerDelayMs = 120;
    BleChunkWriter slowWriter(&slow, 50);
    int answers = 0;
    std::optional<PrintResult> result;
    slowWriter.write(receiptOf(100), [&](const PrintResult& r) {
        ++answers;
        result = r;
    });
    ASSERT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }));
    // A condition that never holds keeps the loop running for 400 ms, long enough for the 120 ms
    // late answer to arrive, so a second callback would be counted.
    vq::test::waitUntil([] { return false; }, 400);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(*result, PrintResult::unavailable(UnavailableReason::Unreachable));
}

// A Bluetooth Low Energy printer behind a fake link. Each step answers on the next
// turn of the event loop, as Qt's client does, unless the script makes it hang (the
// device walked away) or lose the connection (an error or a disconnection).
class FakeLink : public BleLink {
public:
    // Step names the stage the script is asked about. Answer completes it on the next event-loop
    // turn, Hang never completes it, and Lose emits lost in place of the answer.
    enum class Step { Connect, Services, Details };
    enum class Outcome { Answer, Hang, Lose };

    FakeLink(QObject* parent, std::function<Outcome(Step)> script, QList<QBluetoothUuid> offered,
        QList<QBluetoothUuid> writable, BleWritePort* port)
        : BleLink(parent)
        , m_script(std::move(script))
        , m_offered(std::move(offered))
        , m_writable(std::move(writable))
        , m_port(port)
    {
    }

    // Services passed to discoverWritable, in call order, so a test can see which printer services
    // were searched and in what order.
    QList<QBluetoothUuid> askedForDetails;
    // Set by disconnectFromDevice; after that, isConnected reports false even though the link had
    // connected.
    bool disconnected = false;

    bool isConnected() const override { return m_connected && !disconnected; }
    void connectToDevice() override
    {
        step(Step::Connect, [this] {
            m_connected = true;
            emit connected();
        });
    }
    void discoverServices() override
    {
        step(Step::Services, [this] { emit servicesDiscovered(m_offered); });
    }
    void discoverWritable(const QBluetoothUuid& service) override
    {
        askedForDetails << service;
        // The shared characteristic comes back only for services in the writable list; any other
        // service gets a null port, so the printer has to move on to another service.
        step(Step::Details, [this, service] { emit writableDiscovered(m_writable.contains(service) ? m_port : nullptr); });
    }
    void disconnectFromDevice() override { disconnected = true; }
    void loseConnection() { emit lost(); }

private:
    // The script is consulted when the step starts, not when it is answered, so a test can change
    // its answer between prints.
    void step(Step s, std::function<void()> answer)
    {
        const Outcome outcome = m_script(s);
        if (outcome == Outcome::Hang)
            return;
        // With `this` as the context, a link that has been deleted never delivers its queued
        // answer or loss.
        QTimer::singleShot(0, this, [this, outcome, answer] {
            if (outcome == Outcome::Lose)
                emit lost();
            else
                answer();
        });
    }

    std::function<Outcome(Step)> m_script;
    QList<QBluetoothUuid> m_offered;
    QList<QBluetoothUuid> m_writable;
    BleWritePort* m_port;
    bool m_connected = false;
};

// The Bluetooth printer service over fake links: a saved printer, a characteristic
// the test scripts, and a short limit for every step.
class BluetoothPrinting : public ::testing::Test {
protected:
    // Saves one LE printer at a fixed address, so every print has a device to connect to.
    void SetUp() override
    {
        m_settings.setBluetoothPrinter(
            SavedBluetoothPrinter { BluetoothConnection::Ble, u"Pocket printer"_qs, u"12:34:56:78:9A:BC"_qs });
        // Each step that does not answer within 40 ms ends the print, which keeps the Hang cases
        // short.
        m_printer.setStepLimitMs(40);
        // Each connection goes through this factory. The FakeLink copies the fixture's current
        // script and service lists, so tests set them before printing, and `links` counts how many
        // connections were opened.
        m_printer.setLinkFactory([this](const QBluetoothDeviceInfo& device, QObject* parent) -> BleLink* {
            EXPECT_EQ(device.address(), QBluetoothAddress(u"12:34:56:78:9A:BC"_qs));
            auto* link = new FakeLink(parent, script, offered, writable, &characteristic);
            links << link;
            return link;
        });
    }

    // Waits for the print's answer and makes sure no second answer follows.
    PrintResult printAndWait(const QByteArray& bytes)
    {
        int answers = 0;
        std::optional<PrintResult> result;
        m_printer.print(bytes, [&](const PrintResult& r) {
            ++answers;
            result = r;
        });
        // Waits up to 10 s; the streamed text explains the failure if no answer came.
        EXPECT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }, 10000)) << "the print was never answered";
        // A further 100 ms in which a second, late answer would still be counted.
        vq::test::waitUntil([] { return false; }, 100);
        EXPECT_EQ(answers, result ? 1 : 0);
        return result.value_or(PrintResult::notHandled());
    }

    // Picks an entry of printerServiceUuids() by position, so a device can offer printer services
    // in an order that differs from that list.
    static QBluetoothUuid service(int index) { return printerServiceUuids().at(index); }

    std::function<FakeLink::Outcome(FakeLink::Step)> script = [](FakeLink::Step) { return FakeLink::Outcome::Answer; };
    QList<QBluetoothUuid> offered { service(2) };
    QList<QBluetoothUuid> writable { service(2) };
    FakeCharacteristic characteristic;
    // QPointer turns a link the printer has deleted into null instead of a dangling pointer.
    QList<QPointer<FakeLink>> links;

    QTemporaryDir m_dir;
    // Settings live in an ini file inside a temporary directory, so each test starts with its own
    // empty store.
    QSettings m_storage { m_dir.filePath(u"print.ini"_qs), QSettings::IniFormat };
    PrintSettings m_settings { &m_storage };
    BluetoothPrinter m_printer { &m_settings, {}, {} };
};

TEST_F(BluetoothPrinting, PrintsAndKeepsTheConnectionForTheNextReceipt)
{
    // The device offers service 4, then a service that is not a printer's, then service 2.
    offered = { service(4), QBluetoothUuid(u"0000180a-0000-1000-8000-00805f9b34fb"_qs), service(2) };
    writable = { service(4) }; // the earlier service in the printer list has nothing writable
    EXPECT_EQ(printAndWait(receiptOf(300)), PrintResult::printed());
    // The second print reuses the open link; no new link is made.
    EXPECT_EQ(printAndWait("second"), PrintResult::printed());
    ASSERT_EQ(links.size(), 1);
    // Service 2 is asked first even though the device listed it last; it has nothing writable, so
    // service 4 is asked next. The non-printer service is never asked.
    EXPECT_EQ(links[0]->askedForDetails, (QList<QBluetoothUuid> { service(2), service(4) }));
    EXPECT_EQ(characteristic.taken, receiptOf(300) + "second");
}

TEST_F(BluetoothPrinting, ADeviceWithoutAPrinterServiceIsNotAPrinter)
{
    offered = { QBluetoothUuid(u"0000180a-0000-1000-8000-00805f9b34fb"_qs) };
    EXPECT_EQ(printAndWait("x"), PrintResult::unavailable(UnavailableReason::NotAPrinter));
    ASSERT_EQ(links.size(), 1);
    // After the NotAPrinter answer the link is either deleted or disconnected.
    EXPECT_TRUE(links[0].isNull() || links[0]->disconnected);
}

// A step that never answers or loses the connection answers the print that waits
// on it, ends the connection, and leaves nothing behind: the next print connects
// afresh and prints, with no "Forget" in between.
struct StepFault {
    const char* name;
    FakeLink::Step step;
    FakeLink::Outcome outcome;
    // Compared against the characteristic's call index; for example, 2 drops the link while the
    // third chunk is being written.
    int loseAtChunk; // -1: the fault is in `step`; else the connection is lost at this chunk
    // When true, every chunk write is left unanswered.
    bool chunkNeverAnswers;
    PrintResult expected;
};

class BluetoothStepFaults : public BluetoothPrinting, public ::testing::WithParamInterface<StepFault> { };

TEST_P(BluetoothStepFaults, AnswersThePrintAndTheNextOnePrints)
{
    const StepFault fault = GetParam();
    bool faulty = true;
    // Step faults are injected only when no chunk fault is set and only while `faulty` holds.
    // `faulty` is captured by reference, so the copy held by the second link sees it cleared.
    script = [&](FakeLink::Step s) {
        return faulty && fault.loseAtChunk < 0 && !fault.chunkNeverAnswers && s == fault.step ? fault.outcome
                                                                                              : FakeLink::Outcome::Answer;
    };
    characteristic.script = [&](int call, const QByteArray&) {
        if (!faulty)
            return FakeCharacteristic::Answer::Take;
        if (fault.chunkNeverAnswers)
            return FakeCharacteristic::Answer::Never;
        if (call == fault.loseAtChunk) {
            // The loss is posted rather than emitted inside write, so it arrives after the write
            // call returns; the QPointer skips it if the link is already gone.
            QPointer<FakeLink> link = links.last();
            QTimer::singleShot(0, [link] {
                if (link)
                    link->loseConnection();
            });
            // The chunk itself is never answered, so only the lost signal or the step limit can
            // end the print.
            return FakeCharacteristic::Answer::Never;
        }
        return FakeCharacteristic::Answer::Take;
    };

    const QByteArray receipt = receiptOf(500);
    EXPECT_EQ(printAndWait(receipt), fault.expected);
    ASSERT_EQ(links.size(), 1);
    EXPECT_TRUE(links[0].isNull() || links[0]->disconnected) << "the failed connection was kept";

    // Clearing the fault makes the next link and every chunk succeed. That print must then add the
    // whole receipt after whatever the failed print left on paper.
    faulty = false;
    const QByteArray taken = characteristic.taken;
    EXPECT_EQ(printAndWait(receipt), PrintResult::printed());
    // A second link shows that the failed connection was not reused.
    EXPECT_EQ(links.size(), 2);
    EXPECT_EQ(characteristic.taken, taken + receipt);
}

const PrintResult kUnreachable = PrintResult::unavailable(UnavailableReason::Unreachable);
const PrintResult kUnfinished = PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage));

// The last three cases fault a chunk, so the link script answers every step for them. Loss at call
// 0 gives unreachable; loss at call 2, after two 180-byte chunks were taken, gives the unfinished
// failure.
INSTANTIATE_TEST_SUITE_P(EveryStep, BluetoothStepFaults,
    ::testing::Values(
        StepFault { "ConnectNeverAnswers", FakeLink::Step::Connect, FakeLink::Outcome::Hang, -1, false, kUnreachable },
        StepFault { "ConnectFails", FakeLink::Step::Connect, FakeLink::Outcome::Lose, -1, false, kUnreachable },
        StepFault { "ServicesNeverFound", FakeLink::Step::Services, FakeLink::Outcome::Hang, -1, false, kUnreachable },
        StepFault { "LostWhileFindingServices", FakeLink::Step::Services, FakeLink::Outcome::Lose, -1, false,
            kUnreachable },
        StepFault { "CharacteristicNeverFound", FakeLink::Step::Details, FakeLink::Outcome::Hang, -1, false,
            kUnreachable },
        StepFault { "LostWhileFindingCharacteristic", FakeLink::Step::Details, FakeLink::Outcome::Lose, -1, false,
            kUnreachable },
        StepFault { "WriteNeverAnswers", FakeLink::Step::Connect, FakeLink::Outcome::Answer, -1, true, kUnreachable },
        StepFault { "LostAtFirstChunk", FakeLink::Step::Connect, FakeLink::Outcome::Answer, 0, false, kUnreachable },
        StepFault { "LostMidReceipt", FakeLink::Step::Connect, FakeLink::Outcome::Answer, 2, false, kUnfinished }),
    [](const ::testing::TestParamInfo<StepFault>& info) { return std::string(info.param.name); });

TEST_F(BluetoothPrinting, OnePrintAtATimeAndForgetAnswersThePrintInProgress)
{
    // Service discovery hangs, so the first print stays connected and parked at that step.
    script = [](FakeLink::Step s) {
        return s == FakeLink::Step::Services ? FakeLink::Outcome::Hang : FakeLink::Outcome::Answer;
    };
    m_printer.setStepLimitMs(60000); // the first print stays in progress until forgotten
    std::optional<PrintResult> first;
    int firstAnswers = 0;
    m_printer.print("first", [&](const PrintResult& r) {
        ++firstAnswers;
        first = r;
    });
    // Once the link is connected, the first print is known to be in progress.
    ASSERT_TRUE(vq::test::waitUntil([&] { return !links.isEmpty() && links[0]->isConnected(); }));

    std::optional<PrintResult> second;
    m_printer.print("second", [&](const PrintResult& r) { second = r; });
    // The second print is answered at once with the busy message and does not disturb the first,
    // which is still unanswered.
    EXPECT_EQ(second, PrintResult::failed(QString::fromUtf8(kBluetoothBusyMessage)));
    EXPECT_FALSE(first.has_value());

    // forget answers the waiting print as unreachable exactly once, clears the saved printer, and
    // no bytes reach the characteristic.
    m_printer.forget();
    EXPECT_EQ(first, kUnreachable);
    EXPECT_EQ(firstAnswers, 1);
    EXPECT_FALSE(m_settings.bluetoothPrinter().has_value());
    EXPECT_TRUE(characteristic.taken.isEmpty());
}

// A pseudo-terminal stands in for a serial printer: the transport opens the slave
// side as a serial port and the test reads what arrives on the master side.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        // If any of these calls fails, the slave path stays empty and ok() reports false.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
            // Non-blocking, so read returns -1 when nothing is waiting instead of stalling the
            // test.
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PseudoTerminal()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ok() const { return !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    // Drains the master side until read returns 0 or -1 and returns everything received so far, so
    // callers compare the total output rather than the last read.
    QByteArray readAvailable()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_received.append(buffer, n);
        }
        return m_received;
    }

private:
    int m_master = -1;
    QString m_slavePath;
    QByteArray m_received;
};

TEST(SerialPrinting, WritesTheWholeReceiptToThePort)
{
    PseudoTerminal printer;
    ASSERT_TRUE(printer.ok());
    SerialPortWriter writer;
    // 3000 bytes followed by LF, CR and ESC @, so any translation of line ends or dropped control
    // byte would show.
    const QByteArray bytes = receiptOf(3000) + QByteArray("\n\r\x1b@", 4);
    std::optional<PrintResult> result;
    writer.write(printer.slavePath(), bytes, [&](const PrintResult& r) { result = r; });
    // Reads inside the wait so the terminal's buffer keeps draining while more than 3000 bytes are
    // written; the second call returns the running total.
    ASSERT_TRUE(vq::test::waitUntil([&] {
        printer.readAvailable();
        return result.has_value() && printer.readAvailable().size() >= bytes.size();
    }));
    EXPECT_EQ(*result, PrintResult::printed());
    EXPECT_TRUE(printer.readAvailable() == bytes); // raw: no line-end translation
    EXPECT_TRUE(writer.isOpen()); // kept open for the next receipt
}

TEST(SerialPrinting, APrinterThatStopsTakingBytesEndsInTheUnfinishedMessage)
{
    PseudoTerminal printer; // never read: the terminal's buffer fills and writes stall
    ASSERT_TRUE(printer.ok());
    // The writer is given 300 here, and the 4 MiB receipt is far more than the unread terminal
    // takes, so the writer must give up within the 5 s wait.
    SerialPortWriter writer(300);
    std::optional<PrintResult> result;
    writer.write(printer.slavePath(), receiptOf(4 * 1024 * 1024), [&](const PrintResult& r) { result = r; });
    ASSERT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, PrintResult::failed(QString::fromUtf8(kUnfinishedPrintMessage)));
    EXPECT_FALSE(writer.isOpen()); // what was left is dropped, not printed later
}

TEST(SerialPrinting, APortThatCannotBeOpenedIsHeldByItsDriver)
{
    SerialPortWriter writer;
    std::optional<PrintResult> result;
    // The path does not exist, so opening fails and the answer arrives before write returns, with
    // no event loop needed.
    writer.write(u"/dev/vq-no-such-port"_qs, "x", [&](const PrintResult& r) { result = r; });
    EXPECT_EQ(result, PrintResult::unavailable(UnavailableReason::HeldByDriver));
}

// The port stays open between receipts to the same printer. Shown with a device name
// that disappears after the first receipt: a writer that reopened the port by name
// could not print the second. The name must live under /dev/, where a port's short
// name ("vq-printer-…") differs from its location, as for /dev/ttyUSB0.
TEST(SerialPrinting, KeepsThePortOpenWhileThePrinterIsTheSame)
{
    PseudoTerminal printer;
    ASSERT_TRUE(printer.ok());
    // The process id keeps the name unique to this test run.
    const QString link = u"/dev/vq-printer-%1"_qs.arg(getpid());
    if (!QFile::link(printer.slavePath(), link))
        GTEST_SKIP() << "cannot add a device name under /dev here (needs root)";
    // Removes the name on every way out of the test, including a failed assertion.
    struct RemoveLink {
        QString path;
        ~RemoveLink() { QFile::remove(path); }
    } removeLink { link };

    SerialPortWriter writer;
    const auto print = [&](const QString& port, const QByteArray& bytes) {
        std::optional<PrintResult> result;
        writer.write(port, bytes, [&](const PrintResult& r) { result = r; });
        EXPECT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }));
        return result.value_or(PrintResult::notHandled());
    };

    EXPECT_EQ(print(link, "one;"), PrintResult::printed());
    // The name is gone, so only a port that is still open can print the next receipt.
    ASSERT_TRUE(QFile::remove(link));
    EXPECT_EQ(print(link, "two;"), PrintResult::printed()) << "the port was closed and opened again";
    // 8 bytes is "one;" plus "two;".
    ASSERT_TRUE(vq::test::waitUntil([&] { return printer.readAvailable().size() >= 8; }));
    EXPECT_EQ(printer.readAvailable(), QByteArray("one;two;"));

    // Another printer is another port: the old one is closed, and coming back to the
    // vanished name now really opens it again, which fails.
    EXPECT_EQ(print(printer.slavePath(), "three;"), PrintResult::printed());
    // Switching to the slave path closed the port behind the name. Returning to the removed name
    // really reopens it, which fails and leaves the writer closed.
    EXPECT_EQ(print(link, "four;"), PrintResult::unavailable(UnavailableReason::HeldByDriver));
    EXPECT_FALSE(writer.isOpen());
}

TEST(SerialPrinting, TransportAsksForAPortOnlyOnceAndSkipsBluetoothPorts)
{
    PseudoTerminal printer;
    ASSERT_TRUE(printer.ok());
    QList<QList<SerialPortChoice>> offered;
    std::optional<QString> pick;
    // The picker records the candidates and answers synchronously with `pick`; nullopt means the
    // cashier cancelled.
    SerialTransport transport([&](const QList<SerialPortChoice>& candidates, auto answer) {
        offered.append(candidates);
        answer(pick);
    });
    // Only the first port is a serial printer. /dev/rfcomm0 has no description, and COM7 is
    // described as a Bluetooth link; neither is to be offered.
    transport.setPortLister([&] {
        return QList<SerialPortChoice> { { printer.slavePath(), u"USB Serial"_qs }, { u"/dev/rfcomm0"_qs, QString() },
            { u"COM7"_qs, u"Standard Serial over Bluetooth link"_qs } };
    });

    std::optional<PrintResult> result;
    transport.print("abc", [&](const PrintResult& r) { result = r; });
    EXPECT_EQ(result, PrintResult::notHandled()); // the cashier cancelled the pick
    ASSERT_EQ(offered.size(), 1);
    ASSERT_EQ(offered[0].size(), 1); // the two Bluetooth ports are not offered
    EXPECT_EQ(offered[0][0].location, printer.slavePath());

    // Picking the terminal's path allows that port, and this print uses it.
    pick = printer.slavePath();
    result.reset();
    transport.print("abc", [&](const PrintResult& r) { result = r; });
    ASSERT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, PrintResult::printed());

    result.reset();
    transport.print("def", [&](const PrintResult& r) { result = r; });
    ASSERT_TRUE(vq::test::waitUntil([&] { return result.has_value() && printer.readAvailable().size() >= 6; }));
    // Only the first two prints asked; the third went to the allowed port directly.
    EXPECT_EQ(offered.size(), 2); // the allowed port is used without asking again
    // Both receipts arrived on the one port, in order.
    EXPECT_EQ(printer.readAvailable(), QByteArray("abcdef"));

    // A fresh transport has no allowed ports, and with no picker its print is answered notHandled.
    EXPECT_FALSE(SerialTransport().allowedPorts().size());
    std::optional<PrintResult> noPicker;
    SerialTransport().print("x", [&](const PrintResult& r) { noPicker = r; });
    EXPECT_EQ(noPicker, PrintResult::notHandled());
}

TEST(UsbPrinting, OpenFailuresAndPicks)
{
    // Access, busy and not-supported errors mean something else holds the device; no-device and
    // I/O errors mean there is no printer.
    EXPECT_EQ(usbOpenFailureReason(LIBUSB_ERROR_ACCESS), UnavailableReason::HeldByDriver);
    EXPECT_EQ(usbOpenFailureReason(LIBUSB_ERROR_BUSY), UnavailableReason::HeldByDriver);
    EXPECT_EQ(usbOpenFailureReason(LIBUSB_ERROR_NOT_SUPPORTED), UnavailableReason::HeldByDriver);
    EXPECT_EQ(usbOpenFailureReason(LIBUSB_ERROR_NO_DEVICE), UnavailableReason::NoPrinter);
    EXPECT_EQ(usbOpenFailureReason(LIBUSB_ERROR_IO), UnavailableReason::NoPrinter);

    // The picker cancels. The whole USB part is skipped when libusb cannot start.
    UsbTransport cancelled([](const QList<UsbDeviceId>&, auto answer) { answer(std::nullopt); });
    if (!cancelled.isAvailable())
        GTEST_SKIP() << "libusb cannot start on this machine";
    std::optional<PrintResult> result;
    cancelled.print("x", [&](const PrintResult& r) { result = r; });
    EXPECT_EQ(result, PrintResult::notHandled());

    // A device that was unplugged between the pick and the print: no printer.
    UsbTransport gone([](const QList<UsbDeviceId>&, auto answer) {
        // The picker answers with a device that matches nothing attached, as if it had been
        // unplugged.
        answer(UsbDeviceId { 0xFFFF, 0xFFFF, 250, QByteArray("\x09", 1), u"gone"_qs });
    });
    result.reset();
    gone.print("x", [&](const PrintResult& r) { result = r; });
    ASSERT_TRUE(vq::test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, PrintResult::unavailable(UnavailableReason::NoPrinter));
}

TEST(DialogPrinting, RollIs80mmWideAndAsLongAsTheReceipt)
{
    ReceiptInput input;
    input.business.name = u"Adwoa's Café"_qs;
    input.saleId = u"s-123456"_qs;
    input.subtotal = input.total = u"10.00"_qs;
    input.discount = u"0.00"_qs;
    input.paymentMethod = u"cash"_qs;
    input.createdAt = u"2026-03-05T14:07:00.000Z"_qs;
    QList<double> heights;
    // Renders a one-line and a thirty-line receipt on 80 mm paper and compares the page heights.
    for (int lines : { 1, 30 }) {
        input.lines.clear();
        for (int i = 0; i < lines; ++i)
            input.lines.append({ u"p"_qs, u"Bread"_qs, u"1"_qs, u"10.00"_qs, false });
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(u"receipt.pdf"_qs));
        ASSERT_TRUE(printReceiptCard(printer, buildReceiptDocument(input, 80, ReceiptEnding::Cut)));
        // The page size is read back in millimetres after printing, so the width and height
        // reflect what was actually printed.
        const QSizeF page = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
        EXPECT_NEAR(page.width(), 80.0, 0.1);
        heights << page.height();
        QFile pdf(dir.filePath(u"receipt.pdf"_qs));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        // The output file starts with the PDF signature, so a document was written.
        EXPECT_TRUE(pdf.read(5) == "%PDF-");
    }
    // 29 extra lines at 3 mm each must add more than 87 mm.
    EXPECT_GT(heights[1], heights[0] + 29 * 3.0); // each line adds at least 3 mm
}

} // namespace
