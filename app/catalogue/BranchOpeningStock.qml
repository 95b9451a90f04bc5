import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-branch-opening-stock`: how many pieces each branch starts with, on the form of a new
// product in a shop with several branches. `sections` is the form's NewProductBranches.
ColumnLayout {
    id: opening
    required property var sections
    required property string piecesHint
    spacing: 10

    Label {
        text: "Stock at each branch"
        font.bold: true
        color: Theme.text
    }
    Label {
        Layout.fillWidth: true
        text: "How many each branch starts with. Leave a branch empty if it has none yet. Later changes go through Stock, so each one is recorded."
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
    Label {
        text: opening.sections.stockSummary
        color: Theme.text
    }
    AppTextField {
        Layout.fillWidth: true
        visible: opening.sections.searchable
        placeholderText: "Find a branch"
        text: opening.sections.stockSearch
        onTextEdited: opening.sections.stockSearch = text
    }
    Label {
        visible: opening.sections.stockNoMatch !== ""
        text: opening.sections.stockNoMatch
        color: Theme.mutedText
    }
    RowLayout {
        Layout.fillWidth: true
        visible: opening.sections.fillOffered
        spacing: 8
        FormField {
            Layout.fillWidth: true
            label: "Same for all"
            value: opening.sections.sameForAll
            placeholder: "0"
            inputHints: Qt.ImhFormattedNumbersOnly
            onEdited: (text) => opening.sections.sameForAll = text
            onAccepted: opening.sections.fillEvery()
        }
        AppButton {
            Layout.alignment: Qt.AlignBottom
            text: "Fill every branch"
            enabled: opening.sections.canFill
            onClicked: opening.sections.fillEvery()
        }
    }
    Repeater {
        model: opening.sections
        delegate: RowLayout {
            id: branchRow
            required property int index
            required property string name
            required property string stockTags
            required property string count
            required property string countError
            required property bool inStockSearch
            Layout.fillWidth: true
            visible: inStockSearch
            spacing: 12
            // A fixed name column keeps every branch's box in one line under the other.
            ColumnLayout {
                Layout.preferredWidth: 240
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: branchRow.name
                    color: Theme.text
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    visible: branchRow.stockTags !== ""
                    text: branchRow.stockTags
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSmall
                }
            }
            FormField {
                Layout.fillWidth: true
                value: branchRow.count
                placeholder: "0"
                error: branchRow.countError
                inputHints: Qt.ImhFormattedNumbersOnly
                onEdited: (text) => opening.sections.setCount(branchRow.index, text)
            }
        }
    }
    Label {
        Layout.fillWidth: true
        visible: opening.piecesHint !== ""
        text: opening.piecesHint
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
    AppButton {
        visible: opening.sections.canClear
        text: "Clear all"
        flat: true
        onClicked: opening.sections.clearAll()
    }
}
