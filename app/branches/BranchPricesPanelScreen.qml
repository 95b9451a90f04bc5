import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Branches
import Vendorquill.Catalogue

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
                BranchPriceFields {
                    Layout.fillWidth: true
                    editor: panel.editor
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
