import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-new-branch-prices`: the branches' own prices of a product being added, saved with
// it. `sections` is the form's NewProductBranches.
SectionCard {
    id: prices
    required property var sections
    visible: sections.pricesShown
    title: "Prices at each branch"
    subtitle: "(optional)"

    Label {
        Layout.fillWidth: true
        text: "Every branch sells at the prices above unless you give it its own. They are saved with the product and reach each branch's till on its next sync."
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
    Label {
        text: prices.sections.priceCounter
        color: Theme.text
    }
    AppTextField {
        Layout.fillWidth: true
        visible: prices.sections.searchable
        placeholderText: "Find a branch"
        text: prices.sections.priceSearch
        onTextEdited: prices.sections.priceSearch = text
    }
    Label {
        visible: prices.sections.priceNoMatch !== ""
        text: prices.sections.priceNoMatch
        color: Theme.mutedText
    }
    Repeater {
        model: prices.sections
        delegate: ColumnLayout {
            id: branchRow
            required property int index
            required property string name
            required property string priceTags
            required property string priceSummary
            required property string priceProblem
            required property bool hasOwnPrices
            required property bool inPriceSearch
            Layout.fillWidth: true
            visible: inPriceSearch
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: branchRow.name + branchRow.priceTags; font.bold: true; color: Theme.text }
                    Label {
                        Layout.fillWidth: true
                        text: branchRow.priceProblem !== "" ? branchRow.priceProblem : branchRow.priceSummary
                        color: branchRow.priceProblem !== "" ? Theme.destructive : Theme.mutedText
                        wrapMode: Text.WordWrap
                    }
                }
                AppButton {
                    visible: branchRow.hasOwnPrices || prices.sections.editingRow === branchRow.index
                    text: "Use the shop's prices"
                    flat: true
                    onClicked: prices.sections.useShopPrices(branchRow.index)
                }
                AppButton {
                    visible: prices.sections.editingRow !== branchRow.index
                    text: branchRow.hasOwnPrices ? "Change" : "Set its own prices"
                    onClicked: prices.sections.editPrices(branchRow.index)
                }
            }
            ColumnLayout {
                visible: prices.sections.editingRow === branchRow.index
                Layout.fillWidth: true
                spacing: 10
                BranchPriceFields {
                    Layout.fillWidth: true
                    editor: prices.sections.editor
                }
                AppButton {
                    text: "Done"
                    onClicked: prices.sections.donePrices()
                }
            }
        }
    }
}
