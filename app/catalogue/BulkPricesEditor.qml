import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-bulk-prices`: the wholesale prices of a product, one row per quantity.
ColumnLayout {
    id: editor
    required property var form
    // The branch price editor puts its own heading above.
    property bool showTitle: true
    spacing: 10

    RowLayout {
        visible: editor.showTitle
        spacing: 6
        Label {
            text: "Bulk prices, your wholesale price"
            font.bold: true
            color: Theme.text
        }
        Label { text: "(optional)"; color: Theme.mutedText }
    }
    Label {
        Layout.fillWidth: true
        text: editor.form.bulkText
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
    Repeater {
        model: editor.form.bulkPrices
        delegate: ColumnLayout {
            id: bulkRow
            required property int index
            required property string minQuantity
            required property string unitPrice
            required property string problem
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 8
                Label { text: "From"; color: Theme.text }
                AppTextField {
                    Layout.preferredWidth: 90
                    text: bulkRow.minQuantity
                    placeholderText: "12"
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    onTextEdited: editor.form.bulkPrices.setMinQuantity(bulkRow.index, text)
                }
                Label { text: editor.form.bulkRowUnitText; color: Theme.text }
                AppTextField {
                    Layout.preferredWidth: 110
                    text: bulkRow.unitPrice
                    placeholderText: "42.00"
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    onTextEdited: editor.form.bulkPrices.setUnitPrice(bulkRow.index, text)
                }
                Label { text: "each"; color: Theme.text }
                AppButton {
                    text: "Remove"
                    flat: true
                    onClicked: editor.form.bulkPrices.removeRow(bulkRow.index)
                }
            }
            Label {
                visible: bulkRow.problem !== ""
                text: bulkRow.problem
                color: Theme.destructive
                font.pixelSize: Theme.fontSmall
            }
        }
    }
    AppButton {
        visible: editor.form.canAddBulkPrice
        text: "+ Add a bulk price"
        onClicked: editor.form.bulkPrices.addRow()
    }
}
