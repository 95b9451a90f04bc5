import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Branches

// `app-stock-transfers`: moves stock from one branch to another on the service, and the
// recent moves. The form keeps its values (and its transfer's id) after a failure, so
// pressing "Move stock" again after a lost answer moves nothing twice.
Rectangle {
    id: screen
    color: Theme.background

    StockTransfersPage { id: transfers }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        AppButton {
            text: "← Stock movements"
            flat: true
            onClicked: transfers.navigate("/stock")
        }
        Label {
            text: "Move stock between branches"
            font.pixelSize: Theme.fontHeading
            font.bold: true
            color: Theme.text
        }
        Label {
            text: "The goods leave one branch and arrive at the other in the same step, so nothing is ever lost in between."
            color: Theme.mutedText
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        Label {
            visible: !transfers.enoughBranches
            text: "Open a second branch in Settings, Branches, to move stock between them."
            color: Theme.text
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        SectionCard {
            visible: transfers.enoughBranches
            title: "New move"
            Layout.maximumWidth: 900

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 16
                rowSpacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    spacing: 4
                    Label { text: "Product"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    AppComboBox {
                        Layout.fillWidth: true
                        model: transfers.productNames
                        currentIndex: transfers.productIndex
                        onActivated: (index) => transfers.productIndex = index
                    }
                    Label {
                        visible: transfers.stockLine !== ""
                        text: transfers.stockLine
                        color: Theme.mutedText
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label { text: "From"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    AppComboBox {
                        Layout.fillWidth: true
                        enabled: !transfers.fromFixed
                        model: transfers.fromNames
                        currentIndex: transfers.fromIndex
                        onActivated: (index) => transfers.fromIndex = index
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label { text: "To"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    AppComboBox {
                        Layout.fillWidth: true
                        model: transfers.toNames
                        currentIndex: transfers.toIndex
                        onActivated: (index) => transfers.toIndex = index
                    }
                }
                FormField {
                    Layout.fillWidth: true
                    label: "Quantity"
                    value: transfers.quantity
                    placeholder: "0"
                    suffix: transfers.quantityUnit
                    error: transfers.quantityError
                    inputHints: Qt.ImhFormattedNumbersOnly
                    onEdited: (text) => transfers.quantity = text
                    onAccepted: transfers.move()
                }
                FormField {
                    Layout.fillWidth: true
                    label: "Reason (optional)"
                    value: transfers.reason
                    maximumLength: 200
                    onEdited: (text) => transfers.reason = text
                }
                AppButton {
                    Layout.columnSpan: 2
                    text: transfers.moveLabel
                    highlighted: true
                    enabled: transfers.canMove
                    onClicked: transfers.move()
                }
            }
        }

        Label {
            visible: transfers.enoughBranches
            text: "Recent transfers"
            font.bold: true
            font.pixelSize: Theme.fontBody + 2
            color: Theme.text
        }
        Label {
            visible: transfers.enoughBranches && transfers.loading
            text: "Loading transfers, please wait..."
            color: Theme.mutedText
        }
        Label {
            visible: transfers.enoughBranches && transfers.loadError !== ""
            text: transfers.loadError
            color: Theme.destructive
        }
        Label {
            visible: transfers.enoughBranches && transfers.emptyText !== ""
            text: transfers.emptyText
            color: Theme.mutedText
        }

        Rectangle {
            visible: transfers.enoughBranches && transfers.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: Theme.surface
            border.color: Theme.border

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 6
                    Label { text: "When"; color: Theme.mutedText; font.bold: true; Layout.preferredWidth: 170 }
                    Label { text: "Product"; color: Theme.mutedText; font.bold: true; Layout.fillWidth: true }
                    Label { text: "From → To"; color: Theme.mutedText; font.bold: true; Layout.preferredWidth: 240 }
                    Label { text: "Quantity"; color: Theme.mutedText; font.bold: true; Layout.preferredWidth: 110 }
                    Label { text: "Reason"; color: Theme.mutedText; font.bold: true; Layout.preferredWidth: 200 }
                }
                ListView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: transfers
                    delegate: RowLayout {
                        required property string when
                        required property string product
                        required property string route
                        required property string quantity
                        required property string reason
                        width: ListView.view.width
                        height: 36
                        Label { text: when; color: Theme.text; Layout.preferredWidth: 170 }
                        Label { text: product; color: Theme.text; Layout.fillWidth: true; elide: Text.ElideRight }
                        Label { text: route; color: Theme.text; Layout.preferredWidth: 240; elide: Text.ElideRight }
                        Label { text: quantity; color: Theme.text; Layout.preferredWidth: 110 }
                        Label { text: reason; color: Theme.mutedText; Layout.preferredWidth: 200; elide: Text.ElideRight }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true; visible: !(transfers.enoughBranches && transfers.count > 0) }
    }
}
