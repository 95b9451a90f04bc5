import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-set-parts`: what one set is made of.
ColumnLayout {
    id: editor
    required property var form
    spacing: 10

    Label {
        text: "Parts of this set"
        font.bold: true
        color: Theme.text
    }
    Label {
        Layout.fillWidth: true
        text: "What one set is made of, and how many of each go into one set. Selling or restocking the set moves these, and each one can still be sold on its own."
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
    Repeater {
        model: editor.form.setParts
        delegate: Rectangle {
            id: partRow
            required property int index
            required property string name
            required property string stock
            required property int quantity
            Layout.fillWidth: true
            implicitHeight: 52
            radius: 8
            color: "#f9fafb"
            border.color: Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                spacing: 10
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label { Layout.fillWidth: true; text: partRow.name; font.bold: true; color: Theme.text; elide: Text.ElideRight }
                    Label { text: partRow.stock; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                }
                AppTextField {
                    Layout.preferredWidth: 70
                    text: String(partRow.quantity)
                    inputMethodHints: Qt.ImhDigitsOnly
                    onEditingFinished: editor.form.setPartQuantity(partRow.index, text)
                }
                Label { text: "per set"; color: Theme.text }
                AppButton {
                    text: "Remove"
                    flat: true
                    onClicked: editor.form.removePart(partRow.index)
                }
            }
        }
    }
    RowLayout {
        visible: editor.form.canAddPart
        Layout.fillWidth: true
        spacing: 8
        AppTextField {
            id: partSearch
            Layout.fillWidth: true
            placeholderText: "Add a part: search by name, SKU or barcode…"
            text: editor.form.partSearch
            onTextEdited: editor.form.partSearch = text
            onAccepted: editor.form.addPartFromSearch()
        }
        AppButton {
            text: "Scan barcode"
            onClicked: partScan.open()
        }
    }
    Label {
        visible: editor.form.partMessage !== ""
        text: editor.form.partMessage
        color: Theme.mutedText
    }
    Repeater {
        model: editor.form.partChoices
        delegate: ItemDelegate {
            id: choice
            required property int index
            required property string name
            required property string sku
            required property string stock
            Layout.fillWidth: true
            contentItem: RowLayout {
                Label { text: choice.name; color: Theme.text; Layout.fillWidth: true; elide: Text.ElideRight }
                Label { text: choice.sku; color: Theme.mutedText }
                Label { text: choice.stock; color: Theme.mutedText }
            }
            onClicked: editor.form.addPartChoice(choice.index)
        }
    }

    Popup {
        id: partScan
        modal: true
        padding: 16
        width: 340
        onOpened: partCode.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            Label { text: "Scan the part's barcode"; font.bold: true; color: Theme.text }
            AppTextField {
                id: partCode
                Layout.fillWidth: true
                placeholderText: "Barcode"
                onAccepted: {
                    editor.form.partScanned(text)
                    text = ""
                    partScan.close()
                }
            }
        }
    }
}
