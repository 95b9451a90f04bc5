import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Catalogue

// `app-stock-movement-list`: every change of stock, and the form for a new one.
Rectangle {
    id: screen
    color: Theme.background

    StockMovementPage { id: stock }
    Component.onCompleted: {
        if (Router.query.restock)
            stock.openRestockOf(Router.query.restock)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: "Stock movements"
                font.pixelSize: Theme.fontHeading
                font.bold: true
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            AppButton { visible: !stock.formOpen && stock.showTransfers; text: "Move between branches"; onClicked: stock.navigate("/stock/transfers") }
            AppButton { visible: !stock.formOpen && stock.showPurchaseOrders; text: "Purchase orders"; onClicked: stock.navigate("/stock/purchase-orders") }
            AppButton { visible: !stock.formOpen && stock.showCount; text: "Count stock"; onClicked: stock.navigate("/stock/count") }
            AppButton { visible: !stock.formOpen && stock.showExpiryDates; text: "Expiry dates"; onClicked: stock.navigate("/stock/expiry") }
            AppButton { visible: !stock.formOpen; text: "+ New adjustment"; highlighted: true; onClicked: stock.openForm() }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppTextField {
                Layout.fillWidth: true
                placeholderText: "Search by product or reason"
                text: stock.search
                onTextEdited: stock.search = text
                onAccepted: stock.applySearch()
            }
            AppTextField {
                id: dateField
                Layout.preferredWidth: 170
                placeholderText: "Filter by date"
                text: stock.date
                inputMask: ""
                onEditingFinished: stock.date = text
                ToolTip.visible: activeFocus
                ToolTip.text: "YYYY-MM-DD"
            }
            AppButton {
                visible: stock.date !== ""
                text: "Clear"
                flat: true
                onClicked: { dateField.text = ""; stock.date = "" }
            }
        }

        // The form.
        SectionCard {
            visible: stock.formOpen
            title: "New stock movement"

            ColumnLayout {
                id: formColumn
                Layout.fillWidth: true
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label { text: "Product"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    RowLayout {
                        Layout.fillWidth: true
                        visible: !stock.hasPicked
                        AppTextField {
                            id: productField
                            Layout.fillWidth: true
                            placeholderText: "Search by name, SKU or barcode…"
                            text: stock.productQuery
                            onTextEdited: stock.productQuery = text
                            onAccepted: stock.scanned(text)
                        }
                        AppButton { text: "Scan barcode"; onClicked: productField.forceActiveFocus() }
                    }
                    Label {
                        visible: !stock.hasPicked && stock.productMessage !== ""
                        text: stock.productMessage
                        color: Theme.mutedText
                    }
                    Repeater {
                        model: stock.hasPicked ? null : stock.productChoices
                        delegate: ItemDelegate {
                            id: choice
                            required property int index
                            required property string name
                            required property string sku
                            required property string stock
                            Layout.fillWidth: true
                            contentItem: RowLayout {
                                Label { text: choice.name; color: Theme.text; font.bold: true; Layout.fillWidth: true; elide: Text.ElideRight }
                                Label { text: choice.sku; color: Theme.mutedText }
                                Label { text: choice.stock; color: Theme.mutedText }
                            }
                            onClicked: stock.pickChoice(choice.index)
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        visible: stock.hasPicked
                        implicitHeight: 52
                        radius: 8
                        color: Theme.accentSoft
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 8
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label { text: stock.pickedName; font.bold: true; color: Theme.text }
                                Label { text: stock.pickedSku + " · " + stock.pickedStock; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                            }
                            AppButton { text: "Change"; flat: true; onClicked: stock.clearPick() }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    FormField {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        label: "Quantity"
                        suffix: stock.quantityUnit
                        maximumLength: 20
                        value: stock.quantity
                        error: stock.quantityError
                        placeholder: "0.00"
                        inputHints: Qt.ImhFormattedNumbersOnly
                        onEdited: (text) => stock.quantity = text
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 4
                        Label { text: "Type"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                        AppComboBox {
                            Layout.fillWidth: true
                            model: stock.typeLabels
                            currentIndex: stock.typeIndex
                            onActivated: (index) => stock.typeIndex = index
                        }
                    }
                }
                FormField {
                    Layout.fillWidth: true
                    label: "Reason (optional)"
                    value: stock.reason
                    error: stock.reasonError
                    onEdited: (text) => stock.reason = text
                }
                FormField {
                    Layout.fillWidth: true
                    visible: stock.showExpiresOn
                    label: "Expires on (optional)"
                    value: stock.expiresOn
                    placeholder: "YYYY-MM-DD"
                    error: stock.expiresOnError
                    onEdited: (text) => stock.expiresOn = text
                }
                RowLayout {
                    spacing: 10
                    AppButton { text: stock.saveLabel; highlighted: true; enabled: !stock.saving; onClicked: stock.save() }
                    AppButton { text: "Cancel"; onClicked: stock.closeForm() }
                }
            }
        }

        // The log.
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: Theme.surface
            border.color: Theme.border
            clip: true

            Label {
                anchors.centerIn: parent
                visible: stock.statusText !== ""
                text: stock.statusText
                color: Theme.mutedText
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 1
                spacing: 0
                visible: stock.statusText === ""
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
                        Label { text: "Date"; Layout.preferredWidth: 100; font.bold: true; color: Theme.mutedText }
                        Label { text: "Product"; Layout.fillWidth: true; Layout.preferredWidth: 200; font.bold: true; color: Theme.mutedText }
                        Label { text: "Type"; Layout.preferredWidth: 100; font.bold: true; color: Theme.mutedText }
                        Label { text: "Qty"; Layout.preferredWidth: 70; font.bold: true; color: Theme.mutedText }
                        Label { text: "Reason"; Layout.fillWidth: true; Layout.preferredWidth: 240; font.bold: true; color: Theme.mutedText }
                        Label { text: "By"; Layout.preferredWidth: 120; font.bold: true; color: Theme.mutedText }
                    }
                }
                ListView {
                    id: log
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: stock
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Rectangle {
                        id: line
                        required property int index
                        required property string date
                        required property string product
                        required property string type
                        required property string typeColour
                        required property string quantity
                        required property string quantityColour
                        required property string reason
                        required property string by
                        width: log.width
                        height: 48
                        color: index % 2 === 0 ? Theme.surface : "#fbfbfc"
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            spacing: 12
                            Label { text: line.date; Layout.preferredWidth: 100; color: Theme.text }
                            Label { text: line.product; Layout.fillWidth: true; Layout.preferredWidth: 200; color: Theme.text; font.bold: true; elide: Text.ElideRight }
                            Item {
                                Layout.preferredWidth: 100
                                implicitHeight: 22
                                Rectangle {
                                    height: 22
                                    width: typeLabel.implicitWidth + 16
                                    radius: 11
                                    color: line.typeColour
                                    Label { id: typeLabel; anchors.centerIn: parent; text: line.type; color: "white"; font.pixelSize: 11; font.bold: true }
                                }
                            }
                            Label { text: line.quantity; Layout.preferredWidth: 70; color: line.quantityColour; font.bold: true }
                            Label { text: line.reason; Layout.fillWidth: true; Layout.preferredWidth: 240; color: Theme.text; elide: Text.ElideRight }
                            Label { text: line.by; Layout.preferredWidth: 120; color: Theme.mutedText; elide: Text.ElideRight }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: stock.total > 0
            Item { Layout.fillWidth: true }
            AppButton { text: "Previous"; enabled: stock.page > 1; onClicked: stock.goToPage(stock.page - 1) }
            Label { text: "Page " + stock.page + " of " + stock.pageCount; color: Theme.text }
            AppButton { text: "Next"; enabled: stock.page < stock.pageCount; onClicked: stock.goToPage(stock.page + 1) }
        }
    }
}
