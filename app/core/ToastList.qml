import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// Toasts stack at the top of the window, newest last.
Column {
    spacing: 8
    z: 100

    Repeater {
        model: Toasts
        delegate: Rectangle {
            required property int toastId
            required property string type
            required property string text
            width: parent.width
            height: Math.max(44, toastText.implicitHeight + 20)
            radius: Theme.radius
            color: type === "error" ? Theme.destructive : Theme.success

            Label {
                id: toastText
                anchors.left: parent.left
                anchors.right: dismissButton.left
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                wrapMode: Text.WordWrap
                text: parent.text
                color: "white"
            }
            ToolButton {
                id: dismissButton
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "✕"
                Accessible.name: "Dismiss"
                palette.buttonText: "white"
                onClicked: Toasts.dismiss(toastId)
            }
        }
    }
}
