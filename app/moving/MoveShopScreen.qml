import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Moving

// `app-move-shop` (/settings/move): the owner moves the shop to the cloud, or from the
// cloud to this computer, after a confirmation.
Rectangle {
    color: Theme.background

    MovePage {
        id: move
        onRefused: message => Toasts.error(message)
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 16

        AppButton {
            kind: "quiet"
            text: "‹ Settings"
            onClicked: Router.navigate("/settings")
        }

        SectionCard {
            title: move.heading
            Layout.maximumWidth: 760

            Label {
                Layout.fillWidth: true
                text: move.explanation
                color: Theme.text
                wrapMode: Text.WordWrap
                lineHeight: 1.2
            }

            AppButton {
                kind: "primary"
                text: move.askLabel
                enabled: move.canAsk
                onClicked: move.askToMove()
            }

            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: move.cannotAskText
                color: Theme.mutedText
                wrapMode: Text.WordWrap
            }
        }
    }

    Dialog {
        objectName: "app-move-confirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(480, (parent ? parent.width : 480) - 48)
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: move.confirming
        title: move.confirmTitle
        ColumnLayout {
            anchors.fill: parent
            spacing: 16
            Label {
                Layout.fillWidth: true
                text: move.confirmText
                color: Theme.text
                wrapMode: Text.WordWrap
                lineHeight: 1.2
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                AppButton {
                    text: "Cancel"
                    enabled: !move.asking
                    onClicked: move.cancel()
                }
                AppButton {
                    kind: "primary"
                    text: move.confirmLabel
                    enabled: !move.asking
                    onClicked: move.confirm()
                }
            }
        }
    }
}
