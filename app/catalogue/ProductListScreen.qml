import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Catalogue

// `app-product-list`: the shop's products as cards or as a table.
Rectangle {
    id: screen
    color: Theme.background

    ProductListPage { id: page }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ColumnLayout {
                spacing: 2
                Label {
                    text: "Products"
                    font.pixelSize: Theme.fontHeading
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    text: page.countText
                    color: Theme.mutedText
                }
            }
            Item { Layout.fillWidth: true }
            AppButton { text: "Import"; onClicked: page.openImport() }
            AppButton { text: "Photos"; onClicked: page.openPhotos() }
            AppButton {
                text: "+ Add product"
                highlighted: true
                onClicked: page.addProduct()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppTextField {
                id: searchField
                Layout.fillWidth: true
                placeholderText: "Search products"
                text: page.search
                onTextEdited: page.search = text
                onAccepted: page.applySearch()
            }
            AppButton {
                text: "Scan barcode"
                onClicked: scanPopup.open()
            }
            Row {
                spacing: 0
                Repeater {
                    model: [{ label: "Grid", value: "grid" }, { label: "List", value: "list" }]
                    delegate: AppButton {
                        required property var modelData
                        text: modelData.label
                        checkable: true
                        checked: page.view === modelData.value
                        highlighted: checked
                        onClicked: page.view = modelData.value
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                anchors.centerIn: parent
                visible: page.statusText !== ""
                text: page.statusText
                color: Theme.mutedText
                font.pixelSize: Theme.fontBody + 1
            }

            GridView {
                id: grid
                anchors.fill: parent
                visible: page.view === "grid" && count > 0
                clip: true
                model: page.view === "grid" ? page : null
                readonly property int columns: Math.max(1, Math.floor(width / 216))
                cellWidth: Math.floor(width / columns)
                cellHeight: 268
                onAtYEndChanged: if (atYEnd && count > 0) page.loadMore()
                ScrollBar.vertical: ScrollBar {}
                footer: Item {
                    width: grid.width
                    height: page.reachedEnd ? 48 : 0
                    Label {
                        anchors.centerIn: parent
                        visible: page.reachedEnd
                        text: "You've reached the end of the list"
                        color: Theme.mutedText
                    }
                }
                delegate: Item {
                    id: cell
                    required property int index
                    required property string name
                    required property string sku
                    required property string price
                    required property string stock
                    required property bool lowStock
                    required property string imageUrl
                    required property string letters
                    required property string colour
                    width: grid.cellWidth
                    height: grid.cellHeight

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 8
                        radius: 12
                        color: Theme.surface
                        border.color: Theme.border

                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 6
                            ProductThumbnail {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 96
                                imageUrl: cell.imageUrl
                                letters: cell.letters
                                colour: cell.colour
                            }
                            Label {
                                Layout.fillWidth: true
                                text: cell.name
                                font.bold: true
                                color: Theme.text
                                elide: Text.ElideRight
                                ToolTip.visible: nameHover.hovered
                                ToolTip.text: cell.name
                                HoverHandler { id: nameHover }
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: cell.sku !== ""
                                text: cell.sku
                                color: Theme.mutedText
                                font.pixelSize: Theme.fontSmall
                                elide: Text.ElideRight
                            }
                            Label {
                                text: cell.price
                                font.bold: true
                                font.pixelSize: Theme.fontBody + 2
                                color: Theme.accent
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Label {
                                    text: cell.stock
                                    color: cell.lowStock ? Theme.destructive : Theme.mutedText
                                    font.pixelSize: Theme.fontSmall
                                }
                                Rectangle {
                                    visible: cell.lowStock
                                    radius: 9
                                    color: "#fdecea"
                                    implicitWidth: lowLabel.implicitWidth + 12
                                    implicitHeight: 18
                                    Label {
                                        id: lowLabel
                                        anchors.centerIn: parent
                                        text: "Low stock"
                                        color: Theme.destructive
                                        font.pixelSize: 11
                                        font.bold: true
                                    }
                                }
                            }
                            Item { Layout.fillHeight: true }
                            AppButton {
                                Layout.fillWidth: true
                                text: "Edit"
                                onClicked: page.edit(cell.index)
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                anchors.fill: parent
                visible: page.view === "list" && page.statusText === ""
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.border
                    clip: true

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.margins: 1
                        spacing: 0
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
                                Label { text: "Unit"; Layout.preferredWidth: 90; font.bold: true; color: Theme.mutedText }
                                Label { text: "Price"; Layout.preferredWidth: 110; font.bold: true; color: Theme.mutedText }
                                Label { text: "Stock"; Layout.preferredWidth: 130; font.bold: true; color: Theme.mutedText }
                                Item { Layout.preferredWidth: 70 }
                            }
                        }
                        ListView {
                            id: table
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: page.view === "list" ? page : null
                            ScrollBar.vertical: ScrollBar {}
                            delegate: Rectangle {
                                id: row
                                required property int index
                                required property string name
                                required property string sku
                                required property string unitLabel
                                required property string price
                                required property string stock
                                required property bool lowStock
                                required property string imageUrl
                                required property string letters
                                required property string colour
                                width: table.width
                                height: 60
                                color: index % 2 === 0 ? Theme.surface : "#fbfbfc"
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 16
                                    anchors.rightMargin: 16
                                    spacing: 12
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 10
                                        ProductThumbnail {
                                            Layout.preferredWidth: 40
                                            Layout.preferredHeight: 40
                                            imageUrl: row.imageUrl
                                            letters: row.letters
                                            colour: row.colour
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 0
                                            Label { Layout.fillWidth: true; text: row.name; color: Theme.text; font.bold: true; elide: Text.ElideRight }
                                            Label { Layout.fillWidth: true; text: row.sku; color: Theme.mutedText; font.pixelSize: Theme.fontSmall; elide: Text.ElideRight }
                                        }
                                    }
                                    Label { text: row.unitLabel; Layout.preferredWidth: 90; color: Theme.text }
                                    Label { text: row.price; Layout.preferredWidth: 110; color: Theme.text }
                                    Label {
                                        text: row.stock
                                        Layout.preferredWidth: 130
                                        color: row.lowStock ? Theme.destructive : Theme.text
                                        font.bold: row.lowStock
                                    }
                                    AppButton {
                                        Layout.preferredWidth: 70
                                        text: "Edit"
                                        onClicked: page.edit(row.index)
                                    }
                                }
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    spacing: 8
                    Label { text: "Rows per page"; color: Theme.mutedText }
                    AppComboBox {
                        model: [10, 20, 50, 100]
                        currentIndex: Math.max(0, model.indexOf(page.pageSize))
                        onActivated: page.pageSize = model[currentIndex]
                    }
                    Item { Layout.fillWidth: true }
                    AppButton {
                        text: "Previous"
                        enabled: page.page > 1
                        onClicked: page.goToPage(page.page - 1)
                    }
                    Label {
                        text: "Page " + page.page + " of " + page.pageCount
                        color: Theme.text
                    }
                    AppButton {
                        text: "Next"
                        enabled: page.page < page.pageCount
                        onClicked: page.goToPage(page.page + 1)
                    }
                }
            }
        }
    }

    Popup {
        id: scanPopup
        anchors.centerIn: parent
        width: 380
        modal: true
        padding: 20
        onOpened: codeField.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Label { text: "Scan barcode"; font.bold: true; font.pixelSize: Theme.fontTitle; color: Theme.text }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Scan the product's barcode now, or type it and press Enter."
                color: Theme.mutedText
            }
            AppTextField {
                id: codeField
                Layout.fillWidth: true
                placeholderText: "Barcode"
                onAccepted: {
                    page.scanned(text)
                    text = ""
                    scanPopup.close()
                }
            }
        }
    }
}
