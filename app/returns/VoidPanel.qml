import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Returns

// "Void this sale" inside a sale's detail. A sale with returns can no longer be voided:
// the panel says so instead of offering the button.
ColumnLayout {
    id: panel
    required property SaleUndo undo
    visible: undo.shown
    spacing: 10

    Label {
        visible: panel.undo.voidBlocked
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: Theme.mutedText
        text: "Some of this sale was returned, so it can no longer be voided. Return the rest instead."
    }
    AppButton {
        visible: !panel.undo.voidBlocked && !panel.undo.voidFormOpen
        kind: "danger"
        text: "Void this sale"
        onClicked: panel.undo.openVoidForm()
    }

    SectionCard {
        visible: panel.undo.voidFormOpen
        title: "Void this sale"

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: Theme.mutedText
            text: panel.undo.voidIntro
        }
        FormField {
            Layout.fillWidth: true
            label: "Why is it being voided?"
            placeholder: "Rung up twice, customer returned it…"
            value: panel.undo.voidReason
            error: panel.undo.voidReasonError
            maximumLength: 200
            onEdited: (text) => panel.undo.setVoidReason(text)
        }
        RowLayout {
            spacing: 8
            AppButton {
                kind: "danger"
                text: panel.undo.voidButtonText
                enabled: panel.undo.canVoid
                onClicked: panel.undo.voidSale()
            }
            AppButton {
                kind: "quiet"
                text: "Keep it"
                enabled: !panel.undo.saving
                onClicked: panel.undo.closeForms()
            }
        }
    }
}
