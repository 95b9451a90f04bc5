// The label screens loaded offscreen as the program loads them: the scanner dialog on a
// machine without a camera, the snapshot dialog, the label card; and the label as the
// print dialog paints it, read back by ZXing. VQ_SCREENSHOT_DIR saves each picture.

#include "Ean13.h"
#include "FrameDecoder.h"
#include "LabelSheet.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vendorquill_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vendorquill_LabelsPlugin)

using namespace vq::labels;

namespace {

void keep(const QImage& image, const char* name)
{
    const QByteArray dir = qgetenv("VQ_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + u'/' + QString::fromLatin1(name));
}

// A small QML scene around one of the module's components.
struct Scene {
    QQuickView view;
    QList<QQmlError> warnings;

    explicit Scene(const QByteArray& qml, QSize size = { 760, 620 })
    {
        QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError>& w) { warnings += w; });
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/scene.qml")));
        auto* root = qobject_cast<QQuickItem*>(component.create());
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (root)
            view.setContent(QUrl(), &component, root);
        view.show();
    }

    QString warningText() const
    {
        QString text;
        for (const QQmlError& w : warnings)
            text += w.toString() + u'\n';
        return text;
    }
};

} // namespace

TEST(LabelScreens, TheScannerOpensWithoutACameraAndSaysSo)
{
    Scene scene(R"(
import QtQuick
import Vendorquill.Core
import Vendorquill.Labels
Rectangle {
    color: Theme.background
    BarcodeScanner { id: scanner; objectName: "scanner"; continuous: true; x: 20; y: 20 }
})");
    QTest::qWait(200);
    QObject* scanner = scene.view.rootObject()->findChild<QObject*>(QStringLiteral("scanner"));
    ASSERT_TRUE(scanner);
    QMetaObject::invokeMethod(scanner, "open");
    QTest::qWait(400);
    const QImage shot = scene.view.grabWindow();
    keep(shot, "camera-scanner.png");
    EXPECT_TRUE(scene.warnings.isEmpty()) << scene.warningText().toStdString();
    // The feed the dialog started tells what the machine has.
    bool found = false;
    for (QObject* o : scene.view.rootObject()->findChildren<QObject*>())
        if (o->metaObject()->className() == QByteArrayLiteral("vq::labels::CameraFeed")) {
            EXPECT_EQ(o->property("error").toString(),
                QStringLiteral("Could not access the camera. Check permissions and try again."));
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(LabelScreens, TheSnapshotDialogAndTheLabelCardLoadCleanly)
{
    Scene scene(R"(
import QtQuick
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Labels
Rectangle {
    color: Theme.background
    ColumnLayout {
        x: 20; y: 20; width: 700
        BarcodeLabelCard { code: "6001234567899"; name: "Peak Milk 160g"; price: "14.50"; savedCode: "" }
    }
    CameraCaptureDialog { id: camera; objectName: "camera" }
})", { 760, 720 });
    QTest::qWait(200);
    QObject* camera = scene.view.rootObject()->findChild<QObject*>(QStringLiteral("camera"));
    ASSERT_TRUE(camera);
    QMetaObject::invokeMethod(camera, "open");
    QTest::qWait(400);
    keep(scene.view.grabWindow(), "label-card-and-camera.png");
    EXPECT_TRUE(scene.warnings.isEmpty()) << scene.warningText().toStdString();
}

TEST(LabelScreens, TheLabelThePrintDialogPaintsReadsBackAsItsCode)
{
    const Label label { QStringLiteral("6001234567899"), QStringLiteral("Peak Milk 160g"), QStringLiteral("14.50") };
    // An A4 width at 8 dots a millimetre, three copies in a row.
    const double pxPerMm = 8.0;
    QImage sheet(int(180 * pxPerMm), int(60 * pxPerMm), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    const double usedMm = paintLabelSheet(painter, pxPerMm, 180, label, 3);
    painter.end();
    keep(sheet, "label-sheet.png");
    EXPECT_GT(usedMm, 20);
    EXPECT_LT(usedMm, 45);
    // Each of the three labels (centred: 13 mm in, 52 mm apart) reads back.
    for (int column = 0; column < 3; ++column) {
        const QImage one = sheet.copy(int((13 + column * 52) * pxPerMm), 0, int(50 * pxPerMm), int(usedMm * pxPerMm));
        const auto read = decodeFrame(one);
        ASSERT_TRUE(read) << "label " << column;
        EXPECT_EQ(read->text, label.code);
    }
}
