import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Receipts
import Vendorquill.Returns
import Vendorquill.History

// `app-sales-history-list`: past sales newest first, found by number, item, seller,
// customer or day, and one sale opened as its receipt for reprinting.
Rectangle {
    id: screen
    color: Theme.background

    SalesHistoryPage { id: history }
    // "/sales-history?sale=<id>" opens that sale's receipt (a new credit note, a link).
    Component.onCompleted: {
        if (Router.query.sale)
            history.openSaleById(Router.query.sale)
    }

    // Narrow windows list each sale as a card instead of a table row.
    readonly property bool narrow: width < 760

    component Badge: Rectangle {
        property string text
        visible: text !== ""
        implicitHeight: 20
        implicitWidth: badgeLabel.implicitWidth + 14
        radius: 10
        color: text === "Voided" ? "#fde8e8" : Theme.accentSoft
        Label {
            id: badgeLabel
            anchors.centerIn: parent
            text: parent.text
            font.pixelSize: 11
            font.bold: true
            color: parent.text === "Voided" ? Theme.destructive : Theme.accent
        }
    }

    // The list.
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        visible: history.openSaleId === ""

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                text: "Sales history"
                font.pixelSize: Theme.fontHeading
                font.bold: true
                color: Theme.text
            }
            Rectangle {
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: 24
                implicitWidth: scope.implicitWidth + 18
                radius: 12
                color: Theme.accentSoft
                Label { id: scope; anchors.centerIn: parent; text: history.scopeLabel; color: Theme.accent; font.bold: true; font.pixelSize: Theme.fontSmall }
            }
            Item { Layout.fillWidth: true }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: screen.narrow ? 1 : 2
            columnSpacing: 10
            rowSpacing: 8
            AppTextField {
                Layout.fillWidth: true
                placeholderText: "Search invoice, item or who sold it"
                text: history.search
                onTextEdited: history.search = text
                onAccepted: history.applySearch()
            }
            RowLayout {
                spacing: 8
                AppTextField {
                    id: dayField
                    Layout.preferredWidth: 170
                    placeholderText: "Filter by date"
                    text: history.date
                    invalid: history.dateError !== ""
                    onAccepted: history.date = text
                    onEditingFinished: history.date = text
                    ToolTip.visible: activeFocus
                    ToolTip.text: "YYYY-MM-DD"
                }
                AppButton { text: "Today"; onClicked: { dayField.text = history.today; history.date = history.today } }
                AppButton {
                    visible: history.date !== ""
                    text: "Clear"
                    flat: true
                    onClicked: { dayField.text = ""; history.date = "" }
                }
            }
        }
        Label {
            visible: history.dateError !== ""
            text: history.dateError
            color: Theme.destructive
            font.pixelSize: Theme.fontSmall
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
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                visible: history.statusText !== ""
                text: history.statusText
                color: Theme.mutedText
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 1
                spacing: 0
                visible: history.statusText === ""

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    visible: !screen.narrow
                    color: "#f9fafb"
                    radius: 12
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 12
                        Label { text: "Invoice"; Layout.preferredWidth: 190; font.bold: true; color: Theme.mutedText }
                        Label { text: "Date & time"; Layout.preferredWidth: 150; font.bold: true; color: Theme.mutedText }
                        Label { text: "Sold by"; Layout.fillWidth: true; font.bold: true; color: Theme.mutedText }
                        Label { text: "Items"; Layout.preferredWidth: 50; font.bold: true; color: Theme.mutedText; horizontalAlignment: Text.AlignRight }
                        Label { text: "Payment"; Layout.preferredWidth: 110; font.bold: true; color: Theme.mutedText }
                        Label { text: "Total"; Layout.preferredWidth: 110; font.bold: true; color: Theme.mutedText; horizontalAlignment: Text.AlignRight }
                        Item { Layout.preferredWidth: 64 }
                    }
                }

                ListView {
                    id: list
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: history
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Rectangle {
                        id: row
                        required property int index
                        required property string invoice
                        required property bool voided
                        required property string badge
                        required property string dateTime
                        required property string soldBy
                        required property string itemCount
                        required property string payment
                        required property string total
                        required property string cardLine
                        width: list.width
                        height: screen.narrow ? cardColumn.implicitHeight + 24 : 52
                        color: index % 2 === 0 ? Theme.surface : "#fbfbfc"

                        RowLayout {
                            visible: !screen.narrow
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            spacing: 12
                            RowLayout {
                                Layout.preferredWidth: 190
                                spacing: 8
                                Label { text: row.invoice; font.family: "DejaVu Sans Mono"; font.strikeout: row.voided; color: row.voided ? Theme.mutedText : Theme.text; font.bold: true }
                                Badge { text: row.badge }
                            }
                            Label { text: row.dateTime; Layout.preferredWidth: 150; color: Theme.text }
                            Label { text: row.soldBy; Layout.fillWidth: true; color: Theme.text; elide: Text.ElideRight }
                            Label { text: row.itemCount; Layout.preferredWidth: 50; color: Theme.text; horizontalAlignment: Text.AlignRight }
                            Label { text: row.payment; Layout.preferredWidth: 110; color: Theme.mutedText }
                            Label { text: row.total; Layout.preferredWidth: 110; color: Theme.text; font.bold: true; horizontalAlignment: Text.AlignRight }
                            AppButton { Layout.preferredWidth: 64; text: "View"; flat: true; onClicked: history.openSale(row.index) }
                        }

                        ColumnLayout {
                            id: cardColumn
                            visible: screen.narrow
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 12
                            spacing: 2
                            RowLayout {
                                Layout.fillWidth: true
                                Label { text: row.invoice; font.family: "DejaVu Sans Mono"; font.strikeout: row.voided; font.bold: true; color: Theme.text }
                                Badge { text: row.badge }
                                Item { Layout.fillWidth: true }
                                Label { text: row.total; font.bold: true; color: Theme.text }
                            }
                            Label { text: row.dateTime; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                            Label { text: row.cardLine; color: Theme.text }
                            RowLayout {
                                Layout.fillWidth: true
                                Label { text: "Sold by " + row.soldBy; color: Theme.mutedText; Layout.fillWidth: true; elide: Text.ElideRight }
                                AppButton { text: "View"; flat: true; onClicked: history.openSale(row.index) }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: history.total > 0
            spacing: 8
            Label { text: history.pageLabel; color: Theme.mutedText }
            Item { Layout.fillWidth: true }
            AppComboBox {
                Layout.preferredWidth: 130
                model: ["20 a page", "50 a page", "100 a page"]
                currentIndex: history.pageSize === 100 ? 2 : (history.pageSize === 50 ? 1 : 0)
                onActivated: (index) => history.pageSize = [20, 50, 100][index]
            }
            AppButton { text: "Previous"; enabled: history.page > 1; onClicked: history.goToPage(history.page - 1) }
            AppButton { text: "Next"; enabled: history.page < history.pageCount; onClicked: history.goToPage(history.page + 1) }
        }
    }

    // One sale as its receipt.
    Flickable {
        anchors.fill: parent
        visible: history.openSaleId !== ""
        contentWidth: width
        contentHeight: saleColumn.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: saleColumn
            x: Math.max(24, (parent.width - width) / 2)
            y: 24
            width: Math.min(460, screen.width - 48)
            spacing: 12

            Rectangle {
                Layout.fillWidth: true
                visible: history.banner.length > 0
                implicitHeight: bannerColumn.implicitHeight + 24
                radius: 12
                color: history.banner.length > 0 && history.banner[0].indexOf("voided") >= 0 ? "#fdf2f2" : Theme.accentSoft
                border.color: Theme.border
                ColumnLayout {
                    id: bannerColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    spacing: 4
                    Repeater {
                        model: history.banner
                        delegate: Label {
                            required property string modelData
                            required property int index
                            Layout.fillWidth: true
                            text: modelData
                            wrapMode: Text.WordWrap
                            font.bold: index === 0
                            color: Theme.text
                        }
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                visible: !history.openOnDevice
                text: history.openInvoice + " is not on this device yet. Its receipt shows once it syncs."
                wrapMode: Text.WordWrap
                color: Theme.mutedText
            }
            AppButton {
                visible: !history.openOnDevice
                text: "Back to history"
                onClicked: history.closeSale()
            }

            ReceiptView {
                id: receipt
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                visible: history.openOnDevice
                source: "history"
                saleId: history.openOnDevice ? history.openSaleId : ""
                onSecondaryAction: history.closeSale()
            }

            // Return and void, for a sale that is neither voided nor a credit note.
            SaleUndoPanels {
                Layout.fillWidth: true
                saleId: history.openOnDevice ? history.openSaleId : ""
                onReturnRecorded: (creditNoteId) => { history.reload(); history.openSaleById(creditNoteId) }
                onSaleVoided: history.reload()
            }
        }
    }
}
