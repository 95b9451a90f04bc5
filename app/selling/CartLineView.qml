import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Selling

// One line of the cart: name, "✕", "−" quantity "+", its total, then the notes and boxes
// that apply to it.
ColumnLayout {
    id: line
    required property string productId
    required property string name
    required property string quantity
    required property string total
    required property string bulkNote
    required property string stockMessage
    required property bool stockProblem
    required property bool canRaise
    required property bool bargained
    required property string askedNote
    required property string floorProblem
    required property string discountPercent
    required property string agreedPrice
    required property string askingPrice

    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: line.name
            color: Theme.text
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        AppButton {
            text: "\u2715"
            kind: "quiet"
            round: true
            implicitHeight: 30
            onClicked: Till.remove(line.productId)
            ToolTip.visible: hovered
            ToolTip.text: "Remove"
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        AppButton {
            text: "\u2212"
            round: true
            onClicked: Till.decrease(line.productId)
        }
        Label {
            text: line.quantity
            horizontalAlignment: Text.AlignHCenter
            Layout.minimumWidth: 34
            font.pixelSize: 16
            font.bold: true
            color: Theme.text
        }
        AppButton {
            text: "+"
            round: true
            enabled: line.canRaise
            onClicked: Till.increase(line.productId)
        }
        Item { Layout.fillWidth: true }
        Label {
            text: line.total
            font.pixelSize: 16
            font.bold: true
            color: Theme.text
        }
    }

    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: line.bulkNote
        color: Theme.accent
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: line.stockMessage
        color: line.stockProblem ? Theme.destructive : Theme.mutedText
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }

    // Bargaining
    RowLayout {
        Layout.fillWidth: true
        visible: Till.allowsBargaining
        spacing: 6
        Label { text: "Agreed price \u20B5"; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
        AppTextField {
            id: agreed
            Layout.preferredWidth: 96
            implicitHeight: 32
            maximumLength: 20
            placeholderText: line.askingPrice
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            font.pixelSize: Theme.fontSmall
            onTextEdited: Till.setAgreedPrice(line.productId, text)
            Component.onCompleted: text = line.agreedPrice
            readonly property string shown: line.agreedPrice
            onShownChanged: if (!activeFocus) text = shown
        }
        Label { text: "each"; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
    }
    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: line.askedNote
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
    }
    Label {
        Layout.fillWidth: true
        visible: text !== ""
        text: line.floorProblem
        color: Theme.destructive
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }

    // A per-item discount; a bargained line has none.
    RowLayout {
        Layout.fillWidth: true
        visible: Till.allowsDiscounts && Till.discountMode === "perItem" && !line.bargained
        spacing: 6
        Label { text: "Discount %"; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
        AppTextField {
            Layout.preferredWidth: 72
            implicitHeight: 32
            maximumLength: 20
            placeholderText: "0"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            font.pixelSize: Theme.fontSmall
            ToolTip.visible: activeFocus
            ToolTip.text: "0 to " + Till.discountMaximum
            onTextEdited: Till.setLineDiscount(line.productId, text)
            Component.onCompleted: text = line.discountPercent === "0" ? "" : line.discountPercent
            readonly property string shown: line.discountPercent
            onShownChanged: if (!activeFocus) text = shown === "0" ? "" : shown
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.preferredHeight: 1
        color: Theme.border
    }
}
