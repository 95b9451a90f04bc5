import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Vendorquill.Core
import Vendorquill.Labels

// `app-barcode-scanner`: a button that opens the camera dialog and hands back the text
// of each code it reads through `scanned`.
Item {
    id: scanner
    property string text: "Scan barcode"
    // A small text action instead of a button.
    property bool compact: false
    // Keeps the dialog open for several scans.
    property bool continuous: false
    signal scanned(string code)
    implicitWidth: compact ? quiet.implicitWidth : button.implicitWidth
    implicitHeight: compact ? quiet.implicitHeight : button.implicitHeight

    function open() { dialog.open() }

    AppButton {
        id: button
        visible: !scanner.compact
        text: scanner.text
        onClicked: dialog.open()
    }
    AppButton {
        id: quiet
        visible: scanner.compact
        kind: "quiet"
        text: scanner.text
        onClicked: dialog.open()
    }

    Dialog {
        id: dialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(560, (parent ? parent.width : 600) - 48)
        modal: true
        padding: 20
        title: scanner.continuous ? "Scan items" : "Scan a barcode"
        onOpened: feed.start()
        onClosed: feed.stop()

        CameraFeed {
            id: feed
            purpose: "scan"
            continuous: scanner.continuous
            videoOutput: output
            onScanned: (code) => {
                scanner.scanned(code)
                if (!scanner.continuous)
                    dialog.close()
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.mutedText
                text: scanner.continuous
                    ? "Hold each item's barcode to the camera, one after another. Each one goes into the cart."
                    : "Point your camera at the product's barcode."
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: width * 9 / 16
                radius: 8
                color: "#1d1d1f"
                clip: true
                VideoOutput {
                    id: output
                    anchors.fill: parent
                    fillMode: VideoOutput.PreserveAspectCrop
                }
                Label {
                    anchors.centerIn: parent
                    width: parent.width - 40
                    visible: feed.error !== ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    color: "white"
                    text: feed.error
                }
            }
            Label {
                Layout.fillWidth: true
                visible: scanner.continuous && feed.lastScanned !== ""
                text: "Scanned " + feed.lastScanned
                color: Theme.success
                font.bold: true
            }
            RowLayout {
                Layout.fillWidth: true
                AppButton {
                    visible: feed.canSwitch
                    text: "Switch camera"
                    onClicked: feed.switchCamera()
                }
                Item { Layout.fillWidth: true }
                AppButton {
                    text: scanner.continuous ? "Done" : "Cancel"
                    highlighted: scanner.continuous
                    onClicked: dialog.close()
                }
            }
        }
    }
}
