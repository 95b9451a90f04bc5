import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Receipts

// Shows the open pick of a printer transport (a USB device, a serial port, a Bluetooth
// device). A tap on a row picks it; Cancel tells the transport nothing was picked.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, (parent ? parent.width : 480) - 32)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: DevicePicks.title
    padding: 20

    Component.onCompleted: DevicePicks.presenterAttached()
    Component.onDestruction: DevicePicks.presenterDetached()
    // Closed by Cancel or Escape while the pick is still open: nothing was picked.
    onClosed: if (DevicePicks.open) DevicePicks.cancel()

    Connections {
        target: DevicePicks
        function onChanged() {
            if (DevicePicks.open && !dialog.visible)
                dialog.open()
            else if (!DevicePicks.open && dialog.visible)
                dialog.close()
        }
    }

    background: Rectangle { radius: 12; color: Theme.surface; border.color: Theme.border }

    header: Label {
        text: dialog.title
        padding: 20
        bottomPadding: 0
        font.pixelSize: Theme.fontTitle
        font.bold: true
        color: Theme.text
        wrapMode: Text.WordWrap
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: DevicePicks.explanation
            color: Theme.mutedText
            wrapMode: Text.WordWrap
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 280)
            Layout.minimumHeight: 44
            clip: true
            model: DevicePicks.choices
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property string modelData
                required property int index
                width: ListView.view.width
                text: modelData
                onClicked: DevicePicks.choose(index)
            }
            Label {
                anchors.centerIn: parent
                visible: list.count === 0
                text: DevicePicks.emptyText
                color: Theme.mutedText
            }
        }
    }

    footer: DialogButtonBox {
        padding: 12
        background: Item {}
        Button {
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
