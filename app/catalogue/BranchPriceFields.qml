import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// The fields of one branch's own prices (a BranchPriceEditor): the branch sections of the
// product form show it under the branch being changed.
ColumnLayout {
    id: fields
    required property var editor
    spacing: 10

    Label {
        Layout.fillWidth: true
        text: fields.editor.intro
        color: Theme.mutedText
        wrapMode: Text.WordWrap
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        FormField {
            Layout.fillWidth: true
            label: "Selling price (₵)"
            value: fields.editor.sellingPrice
            placeholder: fields.editor.shopSelling
            inputHints: Qt.ImhFormattedNumbersOnly
            onEdited: (text) => fields.editor.sellingPrice = text
        }
        FormField {
            visible: fields.editor.showLowest
            Layout.fillWidth: true
            label: "Lowest when bargaining (₵)"
            value: fields.editor.lowestPrice
            placeholder: fields.editor.shopLowest
            inputHints: Qt.ImhFormattedNumbersOnly
            onEdited: (text) => fields.editor.lowestPrice = text
        }
        FormField {
            Layout.fillWidth: true
            label: "Cost price (₵)"
            value: fields.editor.costPrice
            placeholder: fields.editor.shopCost
            inputHints: Qt.ImhFormattedNumbersOnly
            onEdited: (text) => fields.editor.costPrice = text
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AppSwitch {
            text: "Its own bulk prices"
            checked: fields.editor.ownTiers
            onToggled: fields.editor.ownTiers = checked
        }
        Label {
            Layout.fillWidth: true
            text: fields.editor.shopTiersText
            color: Theme.mutedText
            font.pixelSize: Theme.fontSmall
            wrapMode: Text.WordWrap
        }
    }
    BulkPricesEditor {
        Layout.fillWidth: true
        visible: fields.editor.ownTiers
        showTitle: false
        form: fields.editor
    }
    Label {
        Layout.fillWidth: true
        visible: fields.editor.problem !== ""
        text: fields.editor.problem
        color: Theme.destructive
        wrapMode: Text.WordWrap
    }
}
