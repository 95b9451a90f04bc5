import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Selling
import Vendorquill.Labels

// The till: products on the left, the cart on the right, the receipt of the last sale
// over both until "New sale".
Rectangle {
    id: screen
    color: Theme.background

    KeyboardWedge {
        target: screen
        enterWanted: Till.searchText.trim() !== "" && !Till.receiptShowing
        onCharacter: (text) => Till.typedOutsideBox(text)
        onEnter: Till.addFromSearch()
    }

    Connections {
        target: Till
        function onSearchFocusWanted() {
            search.forceActiveFocus()
            search.cursorPosition = search.text.length
        }
    }

    Component.onCompleted: if (Till.hasFinePointer) search.forceActiveFocus()

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        // Under the receipt nothing of the till keeps the keyboard, so the next scan's keys
        // reach the till and start the next sale.
        enabled: !Till.receiptShowing

        // ---- Products --------------------------------------------------------------
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppTextField {
                    id: search
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    placeholderText: "Scan a barcode, or type a name or SKU"
                    text: Till.searchText
                    font.pixelSize: 16
                    leftPadding: 40
                    onTextEdited: Till.searchText = text
                    onAccepted: Till.addFromSearch()
                    Label {
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u2315"
                        font.pixelSize: 18
                        color: Theme.mutedText
                    }
                }
                // The camera for shops without a hand-held scanner: each code read goes
                // into the cart as a scanned one would.
                BarcodeScanner {
                    Layout.preferredHeight: 44
                    text: "Scan"
                    continuous: true
                    onScanned: (code) => Till.addScanned(code)
                }
            }

            GridView {
                id: grid
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                visible: !Till.gridEmpty
                readonly property int columns: Math.max(2, Math.floor(width / 168))
                cellWidth: Math.floor(width / columns)
                cellHeight: 176
                model: Till.products
                onAtYEndChanged: if (atYEnd && count > 0) Till.showMoreProducts()
                onCountChanged: if (atYEnd && count > 0) Qt.callLater(Till.showMoreProducts)
                ScrollBar.vertical: ScrollBar {}

                delegate: ProductCard {
                    width: grid.cellWidth - 10
                    height: grid.cellHeight - 10
                }

                footer: Item {
                    width: grid.width
                    height: Till.gridAtEnd && grid.count > 0 ? 44 : 0
                    Label {
                        anchors.centerIn: parent
                        visible: parent.height > 0
                        text: "You've reached the end of the list"
                        color: Theme.mutedText
                        font.pixelSize: Theme.fontSmall
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: Till.gridEmpty
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Till.gridEmptyTitle
                        font.pixelSize: Theme.fontTitle
                        font.bold: true
                        color: Theme.text
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Till.gridEmptyText
                        color: Theme.mutedText
                    }
                }
            }
        }

        // ---- Cart --------------------------------------------------------------------
        CartPanel {
            Layout.preferredWidth: Math.min(420, Math.max(340, screen.width * 0.36))
            Layout.fillHeight: true
        }
    }

    // ---- The last sale's receipt -------------------------------------------------------
    Rectangle {
        anchors.fill: parent
        visible: Till.receiptShowing
        color: Theme.background

        MouseArea { anchors.fill: parent } // the till underneath takes no taps

        // The program's receipt view, with its print and share buttons and "New sale".
        Flickable {
            anchors.fill: parent
            visible: shared.active
            contentWidth: width
            contentHeight: Math.max(height, shared.height + 32)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Loader {
                id: shared
                x: (parent.width - width) / 2
                y: Math.max(16, (screen.height - height) / 2)
                width: Math.min(460, screen.width - 32)
                height: item ? item.implicitHeight : 0
                active: Till.receiptShowing && Till.receiptViewUrl.toString() !== ""
                // Coming back to the till while the receipt still shows makes a new screen
                // whose loader is active from the start, so it loads on completion too.
                onActiveChanged: if (active) setSource(Till.receiptViewUrl, { source: "checkout" })
                Component.onCompleted: if (active && status === Loader.Null) setSource(Till.receiptViewUrl, { source: "checkout" })
                onLoaded: item.secondaryAction.connect(Till.newSale)
            }
        }

        // Without it, a plain card.
        ReceiptCard {
            anchors.centerIn: parent
            visible: !shared.active
            width: Math.min(420, parent.width - 32)
            height: Math.min(implicitHeight, parent.height - 32)
        }
    }
}
