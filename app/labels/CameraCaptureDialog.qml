import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Vendorquill.Core
import Vendorquill.Labels

// `app-camera-capture`: a snapshot of the product from the device's camera, handed back
// as a JPEG through `captured`.
Dialog {
    id: dialog
    signal captured(var bytes, string fileName)
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(600, (parent ? parent.width : 640) - 48)
    modal: true
    padding: 20
    title: "Take a photo"
    onOpened: feed.start()
    onClosed: feed.stop()

    CameraFeed {
        id: feed
        purpose: "photo"
        videoOutput: output
        onCaptured: (jpeg, fileName) => {
            dialog.close()
            dialog.captured(jpeg, fileName)
        }
        onSnapFailed: (message) => Toasts.error(message)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: Theme.mutedText
            text: "Hold the product in the frame, with good light, and press Snap."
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
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                visible: feed.canSwitch
                text: "Switch camera"
                onClicked: feed.switchCamera()
            }
            Item { Layout.fillWidth: true }
            AppButton { text: "Cancel"; onClicked: dialog.close() }
            AppButton {
                text: "Snap"
                highlighted: true
                enabled: feed.live && !feed.snapping
                onClicked: feed.snap()
            }
        }
    }
}
