import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// Shown instead of every screen when the shop data on this computer cannot be used:
// the database's own sentence says what happened and what to do.
Rectangle {
    color: Theme.background

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 48)
        height: body.implicitHeight + 64
        radius: Theme.radius
        color: Theme.surface
        border.color: Theme.border

        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 32
            spacing: 16

            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: DatabaseProblem.title
                font.pixelSize: Theme.fontTitle + 4
                font.bold: true
                color: Theme.destructive
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: DatabaseProblem.message
                font.pixelSize: Theme.fontBody + 2
                color: Theme.text
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Vendorquill opens no screen until this is put right, so no sale is taken that could not be kept."
                color: Theme.mutedText
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: facts.implicitHeight + 24
                radius: Theme.radius
                color: Theme.background
                ColumnLayout {
                    id: facts
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WrapAnywhere
                        text: "Data folder: " + DatabaseProblem.location
                        font.pixelSize: Theme.fontSmall
                        color: Theme.mutedText
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WrapAnywhere
                        visible: DatabaseProblem.detail.length > 0
                        text: "Details for support: " + DatabaseProblem.detail
                        font.pixelSize: Theme.fontSmall
                        color: Theme.mutedText
                    }
                }
            }
            AppButton {
                Layout.alignment: Qt.AlignRight
                kind: "primary"
                text: "Close Vendorquill"
                onClicked: DatabaseProblem.quit()
            }
        }
    }
}
