import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Moving

// Covers the whole window while the shop moves between the cloud and this computer:
// nothing can be sold or changed until every record has arrived on the other side.
Rectangle {
    id: dialog
    required property MovePage page
    color: Theme.background

    // Keeps every click and key away from the screens below.
    MouseArea { anchors.fill: parent; hoverEnabled: true }

    SectionCard {
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 48)
        title: dialog.page.dialogTitle

        Label {
            Layout.fillWidth: true
            text: dialog.page.dialogText
            color: Theme.text
            wrapMode: Text.WordWrap
            lineHeight: 1.2
        }

        ProgressBar {
            Layout.fillWidth: true
            visible: dialog.page.running
            from: 0
            to: 1
            value: dialog.page.progress
        }

        Label {
            visible: dialog.page.running
            text: dialog.page.progressText
            color: Theme.mutedText
        }

        AppButton {
            visible: dialog.page.failed
            kind: "primary"
            text: "Try again"
            onClicked: dialog.page.tryAgain()
        }
    }
}
