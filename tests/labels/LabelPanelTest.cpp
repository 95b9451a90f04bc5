// The label panel of the product form: what the label carries, the copies, and where a
// print goes (cable, Bluetooth, print dialog) with each printer's answer. Printers are
// recorded here; the bytes themselves are checked against the label blocks.

#include "BarcodeLabelPanel.h"
#include "CameraFeed.h"
#include "EscPos.h"
#include "ZxingDrawn.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vq;
using namespace vq::labels;
using receipts::PrintResult;

namespace {

// Stands in for every print route at once, recording what each one received. Its lambdas capture
// `this`, so the Recorder must outlive the printers handed to a panel; each test declares it first
// so that it is destroyed last.
struct Recorder {
    QList<QByteArray> cable, bluetooth;
    QList<std::tuple<Label, int, PaperForm>> dialogs;
    QStringList errors;
    // Every cable and Bluetooth print answers with this result, read when the print is called, so
    // a test can change it before printing.
    PrintResult answer = PrintResult::printed();

    LabelPrinters printers(bool throughDialog = false, bool bluetoothTarget = false)
    {
        LabelPrinters p;
        p.cableThroughDialog = throughDialog;
        p.bluetoothTarget = bluetoothTarget;
        // The cable and Bluetooth paper widths are what later expectations compare against: 80 for
        // cable and 58 for Bluetooth.
        p.cablePaperWidth = 80;
        p.bluetoothPaperWidth = 58;
        p.cable = [this](const QByteArray& bytes, receipts::PrintCallback done) {
            cable.append(bytes);
            // The callback is called before the lambda returns, so a print has fully ended by the
            // time printCable or printBluetooth returns.
            done(answer);
        };
        p.bluetooth = [this](const QByteArray& bytes, receipts::PrintCallback done) {
            bluetooth.append(bytes);
            done(answer);
        };
        p.dialog = [this](const Label& label, int copies, PaperForm form) {
            dialogs.append({ label, copies, form });
            // The dialog always reports that it opened.
            return true;
        };
        p.error = [this](const QString& message) { errors.append(message); };
        return p;
    }
};

} // namespace

TEST(LabelPanel, OnlyAValidEan13GetsAPanelAndTheLabelFollowsTheSwitches)
{
    Recorder r;
    BarcodeLabelPanel panel(r.printers());
    panel.setCode(QStringLiteral("036000291452")); // a UPC-A: no label
    EXPECT_FALSE(panel.shown());
    panel.setCode(QStringLiteral("2012345678903")); // a generated in-store code
    EXPECT_TRUE(panel.shown());

    // The name is trimmed, and the price "15.5" is written with two decimals.
    panel.setName(QStringLiteral("  Milo 400g "));
    panel.setPrice(QStringLiteral("15.5"));
    Label l = panel.label();
    EXPECT_EQ(l.name, QStringLiteral("Milo 400g"));
    EXPECT_EQ(l.price, QStringLiteral("15.50"));
    // With the name switch off, the label carries no name even though one was set. A negative
    // price is dropped.
    panel.setShowName(false);
    panel.setPrice(QStringLiteral("-2"));
    l = panel.label();
    EXPECT_FALSE(l.name);
    EXPECT_FALSE(l.price) << "a price below 0 is no price";
    panel.setShowName(true);
    panel.setName(QStringLiteral("   "));
    EXPECT_FALSE(panel.label().name);

    EXPECT_EQ(panel.unsavedNote(), QStringLiteral("Save the product too. Until then the till does not know this barcode."));
    // The note disappears only once the saved code matches the panel's code.
    panel.setSavedCode(QStringLiteral("2012345678903"));
    EXPECT_EQ(panel.unsavedNote(), QString());
}

TEST(LabelPanel, CablePrintingSendsTheLabelBlocksForTheCablePaper)
{
    Recorder r;
    BarcodeLabelPanel panel(r.printers());
    panel.setCode(QStringLiteral("6001234567899"));
    panel.setName(QStringLiteral("Milo"));
    panel.setPrice(QStringLiteral("15.00"));
    panel.setCopiesText(QStringLiteral("3"));
    EXPECT_EQ(panel.printText(), QStringLiteral("Print 3 labels"));
    // offersPaper is false because printers() was built without cableThroughDialog.
    EXPECT_FALSE(panel.offersPaper());
    panel.printCable();
    ASSERT_EQ(r.cable.size(), 1);
    // The expected bytes come from the same label blocks at 80 width, cut ending and 3 copies, so
    // the check covers which blocks the panel chose.
    EXPECT_EQ(r.cable.first(), receipts::encodeEscPos(labelBlocks(panel.label(), 80, Ending::Cut, 3)));
    EXPECT_TRUE(r.errors.isEmpty());
    // printing is already false because the recorded callback answered before printCable returned.
    EXPECT_FALSE(panel.printing());
}

TEST(LabelPanel, EachPrinterAnswerEndsAsTheShopIsTold)
{
    struct Case {
        const char* name;
        PrintResult answer;
        QString error;
        int dialogs;
    };
    const Case cases[] = {
        { "printed", PrintResult::printed(), QString(), 0 },
        { "unreachable: the dialog opens on a roll",
            PrintResult::unavailable(receipts::UnavailableReason::Unreachable), QString(), 1 },
        { "the printer's own words", PrintResult::failed(QStringLiteral("The printer is out of paper.")),
            QStringLiteral("The printer is out of paper."), 0 },
        { "no printer handled it", PrintResult::notHandled(),
            QStringLiteral("Could not print the labels. Check the printer is switched on and has paper, then try again."),
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        // Each case gets a fresh Recorder and panel, so errors and dialogs from one case cannot
        // leak into the next.
        r.answer = c.answer;
        BarcodeLabelPanel panel(r.printers());
        panel.setCode(QStringLiteral("6001234567899"));
        panel.setPaper(QStringLiteral("sheet"));
        panel.printCable();
        // value(0) gives an empty QString when no error was reported, which matches the cases that
        // expect none.
        EXPECT_EQ(r.errors.value(0), c.error);
        ASSERT_EQ(r.dialogs.size(), c.dialogs);
        if (c.dialogs) {
            // Sheet paper was chosen, yet the fallback dialog after an unreachable printer opens
            // on roll paper.
            EXPECT_EQ(std::get<2>(r.dialogs.first()), PaperForm::Roll);
            EXPECT_EQ(panel.note(),
                QStringLiteral("The receipt printer could not be reached directly, so the print dialog opened instead."));
        }
    }
}

TEST(LabelPanel, TheComputerMethodPrintsThroughTheDialogOnTheChosenPaper)
{
    Recorder r;
    BarcodeLabelPanel panel(r.printers(true, true));
    panel.setCode(QStringLiteral("6001234567899"));
    EXPECT_TRUE(panel.offersPaper());
    EXPECT_TRUE(panel.offersBluetooth());
    panel.setPaper(QStringLiteral("sheet"));
    // 250 copies typed are capped at 100.
    panel.setCopiesText(QStringLiteral("250"));
    panel.printCable();
    ASSERT_EQ(r.dialogs.size(), 1);
    EXPECT_EQ(std::get<1>(r.dialogs.first()), 100);
    EXPECT_EQ(std::get<2>(r.dialogs.first()), PaperForm::Sheet);
    EXPECT_TRUE(r.cable.isEmpty());

    panel.printBluetooth();
    ASSERT_EQ(r.bluetooth.size(), 1);
    // Bluetooth sends bytes directly even though cable prints go through the dialog. It uses its
    // own 58 width, the tear ending and the same capped 100 copies.
    EXPECT_EQ(r.bluetooth.first(), receipts::encodeEscPos(labelBlocks(panel.label(), 58, Ending::Tear, 100)));
}

TEST(CameraFeed, WithoutACameraTheDialogAnswersInTheShopsWords)
{
    // This machine has no camera: the feed must say so, not pretend.
    CameraFeed scan;
    scan.start();
    EXPECT_EQ(scan.error(), QStringLiteral("Could not access the camera. Check permissions and try again."));
    EXPECT_FALSE(scan.live());
    CameraFeed photo;
    // The "photo" purpose changes the error wording to offer choosing a photo.
    photo.setPurpose(QStringLiteral("photo"));
    photo.start();
    EXPECT_EQ(photo.error(),
        QStringLiteral("Could not open the camera. Allow camera access for this site, or choose a photo instead."));
}

TEST(CameraFeed, TheFramePathHandsBackCodesAsEachModeWants)
{
    const QImage milo = vq::test::cameraFrame(
        vq::test::zxingBarcode(QStringLiteral("EAN-13"), QStringLiteral("6001234567899"), 400, 160));
    const QImage omo = vq::test::cameraFrame(
        vq::test::zxingBarcode(QStringLiteral("Code 128"), QStringLiteral("OMO-1KG"), 400, 160), 150);

    CameraFeed single;
    QSignalSpy once(&single, &CameraFeed::scanned);
    single.start();
    single.takeFrame(milo, 0);
    single.takeFrame(omo, 100);
    // Single mode stops after the first code, so the second frame, which holds a different code,
    // emits nothing.
    ASSERT_EQ(once.size(), 1) << "single mode hands back the first code only";
    EXPECT_EQ(once.first().first().toString(), QStringLiteral("6001234567899"));

    CameraFeed continuous;
    continuous.setContinuous(true);
    QSignalSpy each(&continuous, &CameraFeed::scanned);
    continuous.start();
    continuous.takeFrame(milo, 0);
    continuous.takeFrame(milo, 500);
    continuous.takeFrame(omo, 700);
    continuous.takeFrame(milo, 2500);
    // Trace: milo at 0 is counted; milo at 500 is the same code within the window; omo at 700 is
    // new; milo at 2500 follows a different code, so it counts again. That gives 3 signals.
    ASSERT_EQ(each.size(), 3);
    EXPECT_EQ(continuous.lastScanned(), QStringLiteral("6001234567899"));
    // Closing forgets the last code: the same item counts again after reopening.
    continuous.stop();
    continuous.start();
    continuous.takeFrame(milo, 2600);
    EXPECT_EQ(each.size(), 4);
}

TEST(CameraFeed, ASnapshotIsAJpegOfTheFrameOrSaysWhy)
{
    QString why;
    // An empty image gives empty bytes and a reason.
    EXPECT_TRUE(CameraFeed::snapshotJpeg(QImage(), &why).isEmpty());
    EXPECT_EQ(why, QStringLiteral("The camera has no picture yet"));
    QImage frame(1920, 1080, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    const QByteArray jpeg = CameraFeed::snapshotJpeg(frame, &why);
    // The first three bytes are the JPEG start-of-image marker. The size check below shows the
    // frame is not scaled down.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(1920, 1080));
}
