import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Stock

// `app-stock-count`: walk the shelves, type what is there, then put the stock right.
Rectangle {
    id: screen
    color: Theme.background

    StockCountPage { id: count }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        AppButton {
            text: "\u2190 Stock movements"
            flat: true
            onClicked: count.navigate("/stock")
        }
        Label {
            text: "Count stock"
            font.pixelSize: Theme.fontHeading
            font.bold: true
            color: Theme.text
        }
        Label {
            Layout.fillWidth: true
            text: count.introText
            wrapMode: Text.WordWrap
            color: Theme.mutedText
        }

        RowLayout {
            Layout.fillWidth: true
            // The cards share the tallest card's height; the table takes the rest.
            Layout.fillHeight: false
            spacing: 12
            visible: count.hasProducts
            Repeater {
                model: [
                    { label: "Counted", value: count.countedNumber + " of " + count.productNumber, note: "", red: false },
                    { label: "Different from the app", value: String(count.differentNumber), note: "", red: false },
                    { label: "Worth, at cost", value: count.worthText, note: "Below zero means stock is missing.", red: count.worthNegative }
                ]
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    implicitHeight: cardColumn.implicitHeight + 28
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.border
                    ColumnLayout {
                        id: cardColumn
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 4
                        Label { text: card.modelData.label; color: Theme.mutedText; font.pixelSize: Theme.fontSmall + 1 }
                        Label {
                            text: card.modelData.value
                            color: card.modelData.red ? Theme.destructive : Theme.text
                            font.pixelSize: Theme.fontHeading - 6
                            font.bold: true
                        }
                        Label {
                            visible: card.modelData.note !== ""
                            text: card.modelData.note
                            color: Theme.mutedText
                            font.pixelSize: Theme.fontSmall
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            visible: count.hasProducts
            AppTextField {
                id: searchField
                Layout.fillWidth: true
                placeholderText: "Search, or scan a barcode"
                text: count.search
                onTextEdited: count.search = text
                // A scanner ends with Enter: keep the match on screen and the box ready.
                onAccepted: selectAll()
            }
            Row {
                spacing: 0
                Repeater {
                    model: count.filterLabels
                    delegate: AppButton {
                        required property int index
                        required property string modelData
                        text: modelData
                        checkable: true
                        checked: count.filterIndex === index
                        highlighted: checked
                        onClicked: count.filterIndex = index
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: Theme.surface
            border.color: Theme.border
            clip: true

            Label {
                anchors.centerIn: parent
                visible: count.statusText !== ""
                text: count.statusText
                color: Theme.mutedText
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 1
                spacing: 0
                visible: count.statusText === ""
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    color: "#f9fafb"
                    radius: 12
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 12
                        Label { text: "Product"; Layout.fillWidth: true; font.bold: true; color: Theme.mutedText }
                        Label { text: "The app says"; Layout.preferredWidth: 110; font.bold: true; color: Theme.mutedText }
                        Label { text: "Counted"; Layout.preferredWidth: 130; font.bold: true; color: Theme.mutedText }
                        Label { text: "Difference"; Layout.preferredWidth: 110; font.bold: true; color: Theme.mutedText }
                    }
                }
                ListView {
                    id: table
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: count
                    reuseItems: true
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Rectangle {
                        id: line
                        required property int index
                        required property string productId
                        required property string name
                        required property string code
                        required property string expected
                        required property string counted
                        required property string difference
                        required property string differenceColour
                        required property string moved
                        required property bool invalid
                        width: table.width
                        height: 56
                        color: index % 2 === 0 ? Theme.surface : "#fbfbfc"
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label { text: line.name; color: Theme.text; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                                Label { text: line.code; visible: text !== ""; color: Theme.mutedText; font.pixelSize: Theme.fontSmall; elide: Text.ElideRight; Layout.fillWidth: true }
                            }
                            ColumnLayout {
                                Layout.preferredWidth: 110
                                spacing: 0
                                Label { text: line.expected; color: Theme.text }
                                Label {
                                    visible: line.moved !== ""
                                    text: line.moved
                                    color: Theme.warning
                                    font.pixelSize: Theme.fontSmall - 1
                                    wrapMode: Text.WordWrap
                                    Layout.preferredWidth: 110
                                }
                            }
                            AppTextField {
                                Layout.preferredWidth: 130
                                text: line.counted
                                invalid: line.invalid
                                enabled: !count.applying
                                inputMethodHints: Qt.ImhFormattedNumbersOnly
                                onTextEdited: count.setCount(line.productId, text)
                            }
                            Label {
                                Layout.preferredWidth: 110
                                text: line.difference
                                color: line.differenceColour !== "" ? line.differenceColour : Theme.text
                                font.bold: true
                            }
                        }
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            visible: count.hasProducts
            text: "Counts are in pieces, the way stock is kept: a carton of 12 is 12. Leave a product blank to leave it as it is."
            wrapMode: Text.WordWrap
            color: Theme.mutedText
            font.pixelSize: Theme.fontSmall
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            visible: count.hasProducts
            Label {
                text: count.progressText
                visible: text !== ""
                color: Theme.mutedText
            }
            Item { Layout.fillWidth: true }
            AppButton { text: "Start again"; enabled: count.hasCounts && !count.applying; onClicked: count.startAgain() }
            AppButton { text: "Apply count"; highlighted: true; enabled: count.hasCounts && !count.applying; onClicked: count.askToApply() }
        }
    }

    Popup {
        id: confirm
        anchors.centerIn: parent
        width: 440
        modal: true
        padding: 24
        visible: count.confirmOpen
        background: Rectangle {
            radius: 12
            color: Theme.surface
            border.color: Theme.border
        }
        closePolicy: count.applying ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: if (count.confirmOpen && !count.applying) count.cancelApply()
        ColumnLayout {
            anchors.fill: parent
            spacing: 14
            Label { text: "Apply count"; font.bold: true; font.pixelSize: Theme.fontTitle; color: Theme.text }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: count.confirmText
                color: Theme.text
            }
            Label {
                visible: count.progressText !== ""
                text: count.progressText
                color: Theme.mutedText
            }
            RowLayout {
                spacing: 10
                Item { Layout.fillWidth: true }
                AppButton { text: "Not yet"; enabled: !count.applying; onClicked: count.cancelApply() }
                AppButton { text: count.applyLabel; highlighted: true; enabled: !count.applying; onClicked: count.confirmApply() }
            }
        }
    }
}
