import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Branches

// `app-branch-prices-panel`: not a page but the product form's section of prices at each
// branch, found by the form through the router's screen files. The form sets productId.
SectionCard {
    id: card
    property alias productId: panel.productId
    visible: panel.shown
    title: "Prices at each branch"
    subtitle: "Every branch sells at the shop's prices above until you give it its own. A branch's own prices reach its tills on their next sync. Setting them needs a connection."

    BranchPricesPanel { id: panel }

    Label {
        visible: panel.statusText !== ""
        text: panel.statusText
        color: Theme.mutedText
    }

    Repeater {
        model: panel
        delegate: ColumnLayout {
            id: row
            required property int index
            required property string name
            required property bool isMain
            required property string summary
            required property bool hasOwn
            Layout.fillWidth: true
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: row.name + (row.isMain ? " · main" : ""); font.bold: true; color: Theme.text }
                    Label { text: row.summary; color: Theme.mutedText }
                }
                AppButton {
                    visible: panel.canChange && row.hasOwn
                    text: "Use the shop's prices"
                    flat: true
                    onClicked: panel.useShopPrices(row.index)
                }
                AppButton {
                    visible: panel.canChange && panel.editingRow !== row.index
                    text: row.hasOwn ? "Change" : "Set its own prices"
                    onClicked: panel.edit(row.index)
                }
            }

            ColumnLayout {
                visible: panel.editingRow === row.index
                Layout.fillWidth: true
                spacing: 10
                Label { text: panel.editorIntro; color: Theme.mutedText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    FormField {
                        Layout.fillWidth: true
                        label: "Selling price (₵)"
                        value: panel.sellingPrice
                        placeholder: panel.shopSelling
                        inputHints: Qt.ImhFormattedNumbersOnly
                        onEdited: (text) => panel.sellingPrice = text
                    }
                    FormField {
                        visible: panel.showLowest
                        Layout.fillWidth: true
                        label: "Lowest when bargaining (₵)"
                        value: panel.lowestPrice
                        placeholder: panel.shopLowest
                        inputHints: Qt.ImhFormattedNumbersOnly
                        onEdited: (text) => panel.lowestPrice = text
                    }
                    FormField {
                        Layout.fillWidth: true
                        label: "Cost price (₵)"
                        value: panel.costPrice
                        placeholder: panel.shopCost
                        inputHints: Qt.ImhFormattedNumbersOnly
                        onEdited: (text) => panel.costPrice = text
                    }
                }
                Label {
                    visible: panel.problem !== ""
                    text: panel.problem
                    color: Theme.destructive
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 8
                    AppButton {
                        text: panel.saveLabel
                        highlighted: true
                        enabled: panel.problem === ""
                        onClicked: panel.save()
                    }
                    AppButton { text: "Cancel"; flat: true; onClicked: panel.closeEditor() }
                }
            }
        }
    }
}
