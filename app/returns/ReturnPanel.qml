import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Returns

// "Return items" inside a sale's detail: how many of each came back and why, with the
// refund worked out while typing by the same rule the recorded return uses. Shows and
// forwards only; `undo` (a SaleUndo for the open sale) holds every rule and message.
ColumnLayout {
    id: panel
    required property SaleUndo undo
    visible: undo.shown
    spacing: 10

    AppButton {
        visible: panel.undo.canStartReturn && !panel.undo.returnFormOpen
        text: "Return items"
        onClicked: panel.undo.openReturnForm()
    }

    SectionCard {
        visible: panel.undo.returnFormOpen
        title: "Return items"

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: Theme.mutedText
            text: "How many of each came back? The stock goes back on the shelf, and the money back the way the sale was paid."
        }
        Repeater {
            model: panel.undo.returnLines
            delegate: RowLayout {
                id: line
                required property int index
                required property string name
                required property string soldText
                required property string quantity
                required property string error
                Layout.fillWidth: true
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: line.name; font.bold: true; color: Theme.text; elide: Text.ElideRight; Layout.fillWidth: true }
                    Label { text: line.soldText; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                    Label { visible: line.error !== ""; text: line.error; color: Theme.destructive; font.pixelSize: Theme.fontSmall }
                }
                AppTextField {
                    Layout.preferredWidth: 96
                    text: line.quantity
                    placeholderText: "0"
                    invalid: line.error !== ""
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    horizontalAlignment: TextInput.AlignRight
                    onTextEdited: panel.undo.setQuantity(line.index, text)
                }
            }
        }
        FormField {
            Layout.fillWidth: true
            label: "Why did it come back?"
            placeholder: "Wrong size, damaged, changed their mind…"
            value: panel.undo.returnReason
            error: panel.undo.returnReasonError
            maximumLength: 200
            onEdited: (text) => panel.undo.setReturnReason(text)
        }
        Label {
            visible: panel.undo.previewText !== ""
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: panel.undo.previewText
            font.bold: true
            color: Theme.accent
        }
        RowLayout {
            spacing: 8
            AppButton {
                kind: "primary"
                text: panel.undo.returnButtonText
                enabled: panel.undo.canRecordReturn
                onClicked: panel.undo.recordReturn()
            }
            AppButton {
                kind: "quiet"
                text: "Cancel"
                enabled: !panel.undo.saving
                onClicked: panel.undo.closeForms()
            }
        }
    }
}
