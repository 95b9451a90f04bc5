import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Catalogue
import Vendorquill.Labels

// `app-product-form`: add or edit a product.
Rectangle {
    id: screen
    color: Theme.background

    ProductFormPage { id: form }
    Component.onCompleted: form.open(Router.params.slug || "")

    Label {
        anchors.centerIn: parent
        visible: form.loading || form.notFoundText !== ""
        width: Math.min(520, parent.width - 48)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: form.loading ? "Fetching data, please wait..." : form.notFoundText
        color: Theme.mutedText
        font.pixelSize: Theme.fontBody + 1
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: !form.loading && form.notFoundText === ""
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: page
            x: 24
            y: 24
            width: Math.min(760, flick.width - 48)
            spacing: 16

            Label {
                Layout.fillWidth: true
                text: form.title
                font.pixelSize: Theme.fontHeading
                font.bold: true
                color: Theme.text
                elide: Text.ElideRight
            }

            SectionCard {
                title: "Product"
                FormField {
                    Layout.fillWidth: true
                    label: "Product name"
                    value: form.name
                    error: form.nameError
                    onEdited: (text) => form.name = text
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label { text: "SKU"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    RowLayout {
                        Layout.fillWidth: true
                        AppTextField {
                            Layout.fillWidth: true
                            text: form.sku
                            onTextEdited: form.typeSku(text)
                        }
                        AppButton { text: "Regenerate"; onClicked: form.regenerateSku() }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: form.skuMessage !== ""
                        text: form.skuMessage
                        color: Theme.destructive
                        font.pixelSize: Theme.fontSmall
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "The SKU is your own code for this product. It starts from the name; type your own if you already have one, or press Regenerate."
                        color: Theme.mutedText
                        font.pixelSize: Theme.fontSmall
                        wrapMode: Text.WordWrap
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label { text: "Barcode"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    RowLayout {
                        Layout.fillWidth: true
                        AppTextField {
                            id: barcodeField
                            Layout.fillWidth: true
                            text: form.barcode
                            onTextEdited: form.barcode = text
                            // Scanners end with Enter: it must not submit the form.
                            Keys.onReturnPressed: (event) => event.accepted = true
                            Keys.onEnterPressed: (event) => event.accepted = true
                        }
                        BarcodeScanner {
                            text: "Scan"
                            onScanned: (code) => form.barcode = code
                        }
                        AppButton { text: form.barcodeActionLabel; onClicked: form.generateBarcode() }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: form.barcodeError !== "" || form.barcodeHint !== ""
                        text: form.barcodeError !== "" ? form.barcodeError : form.barcodeHint
                        color: form.barcodeError !== "" ? Theme.destructive : Theme.warning
                        font.pixelSize: Theme.fontSmall
                        wrapMode: Text.WordWrap
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label { text: "Category"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    AppTextField {
                        id: categoryField
                        Layout.fillWidth: true
                        text: form.category
                        placeholderText: "Search or add a category"
                        maximumLength: 120
                        onTextEdited: form.category = text
                        onAccepted: focus = false
                    }
                    Flow {
                        Layout.fillWidth: true
                        visible: categoryField.activeFocus
                        spacing: 6
                        Repeater {
                            model: form.categoryOptions
                            delegate: AppButton {
                                required property string modelData
                                text: modelData
                                flat: true
                                onClicked: { form.category = modelData; categoryField.focus = false }
                            }
                        }
                        AppButton {
                            visible: form.categoryAddText !== ""
                            text: form.categoryAddText
                            flat: true
                            onClicked: categoryField.focus = false
                        }
                        Label {
                            visible: form.categoryEmptyText !== ""
                            text: form.categoryEmptyText
                            color: Theme.mutedText
                        }
                    }
                }
            }

            BarcodeLabelCard {
                code: form.barcode
                name: form.name
                price: form.sellingPrice
                savedCode: form.savedBarcode
            }

            ProductImageCard {
                panel: form.image
                onTakePhoto: camera.open()
            }

            SectionCard {
                visible: form.showSetSwitch
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: "This product is a set"; font.bold: true; color: Theme.text }
                        Label {
                            Layout.fillWidth: true
                            text: "Made of other products, like a charger made of an adapter and a cable. Its stock is its parts' stock."
                            color: Theme.mutedText
                            font.pixelSize: Theme.fontSmall
                            wrapMode: Text.WordWrap
                        }
                    }
                    AppSwitch {
                        checked: form.isSet
                        onToggled: form.isSet = checked
                    }
                }
                SetPartsEditor {
                    Layout.fillWidth: true
                    visible: form.isSet
                    form: form
                }
            }

            SectionCard {
                title: "Prices"
                RowLayout {
                    Layout.fillWidth: true
                    visible: !form.isSet
                    spacing: 16
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label { text: "Unit"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                        AppComboBox {
                            Layout.fillWidth: true
                            model: form.unitLabels
                            currentIndex: form.unitIndex
                            onActivated: (index) => form.setUnitIndex(index)
                        }
                    }
                    FormField {
                        Layout.fillWidth: true
                        label: "Units per case"
                        value: form.unitsPerCase
                        error: form.unitsPerCaseError
                        inputHints: Qt.ImhDigitsOnly
                        onEdited: (text) => form.unitsPerCase = text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    FormField {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        label: "Cost price (₵)"
                        value: form.costPrice
                        error: form.costPriceError
                        placeholder: "0.00"
                        inputHints: Qt.ImhFormattedNumbersOnly
                        onEdited: (text) => form.costPrice = text
                    }
                    FormField {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        label: "Selling price (₵)"
                        value: form.sellingPrice
                        error: form.sellingPriceError
                        placeholder: "0.00"
                        inputHints: Qt.ImhFormattedNumbersOnly
                        onEdited: (text) => form.sellingPrice = text
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: form.priceHint !== ""
                    text: form.priceHint
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSmall
                    wrapMode: Text.WordWrap
                }
                FormField {
                    Layout.fillWidth: true
                    visible: form.showLowestPrice
                    label: "Lowest price when bargaining (₵)"
                    value: form.lowestPrice
                    error: form.lowestPriceError
                    hint: "Nobody can agree a price under this at checkout, the owner included. Left empty, the cost price is the limit."
                    inputHints: Qt.ImhFormattedNumbersOnly
                    onEdited: (text) => form.lowestPrice = text
                }
                BulkPricesEditor {
                    Layout.fillWidth: true
                    form: form
                }
            }

            SectionCard {
                title: "Stock"
                visible: !form.isSet
                BranchOpeningStock {
                    Layout.fillWidth: true
                    visible: form.branches.stockShown
                    sections: form.branches
                    piecesHint: form.stockHint
                }
                FormField {
                    Layout.fillWidth: true
                    visible: !form.branches.stockShown
                    label: form.stockLabel
                    value: form.quantityInStock
                    error: form.quantityError
                    hint: form.stockHint
                    readOnly: form.editing
                    inputHints: Qt.ImhFormattedNumbersOnly
                    onEdited: (text) => form.quantityInStock = text
                }
                FormField {
                    Layout.fillWidth: true
                    label: "Low-stock threshold"
                    value: form.lowStockThreshold
                    error: form.thresholdError
                    inputHints: Qt.ImhFormattedNumbersOnly
                    onEdited: (text) => form.lowStockThreshold = text
                }
            }

            SectionCard {
                visible: form.showTaxExempt
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: "Tax exempt"; font.bold: true; color: Theme.text }
                        Label {
                            Layout.fillWidth: true
                            text: "For basic foodstuffs and other goods that carry no VAT. Leave off for normal goods."
                            color: Theme.mutedText
                            font.pixelSize: Theme.fontSmall
                            wrapMode: Text.WordWrap
                        }
                    }
                    AppSwitch {
                        checked: form.taxExempt
                        onToggled: form.taxExempt = checked
                    }
                }
            }

            NewBranchPrices {
                sections: form.branches
            }

            // Prices at each branch, when the program carries the branches.
            Loader {
                Layout.fillWidth: true
                active: form.editing && form.productId !== "" && Router.hasScreen("app-branch-prices-panel")
                source: active ? Router.urlForScreen("app-branch-prices-panel") : ""
                onLoaded: item.productId = Qt.binding(() => form.productId)
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                AppButton {
                    text: form.saveLabel
                    highlighted: true
                    enabled: form.canSave
                    onClicked: form.save()
                }
                AppButton {
                    text: "Cancel"
                    onClicked: form.cancel()
                }
                Item { Layout.fillWidth: true }
                AppButton {
                    visible: form.editing
                    text: "Delete product"
                    kind: "danger"
                    onClicked: deleteDialog.open()
                }
            }
        }
    }

    CameraCaptureDialog {
        id: camera
        onCaptured: (bytes, fileName) => form.image.pickBytes(bytes, fileName)
    }

    Dialog {
        id: deleteDialog
        anchors.centerIn: parent
        width: Math.min(440, screen.width - 48)
        modal: true
        title: form.deleteTitle
        onOpened: typedName.text = ""
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "This cannot be undone. Type the product name below to confirm."
                color: Theme.text
            }
            AppTextField {
                id: typedName
                Layout.fillWidth: true
                placeholderText: "Product name"
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                AppButton { text: "Cancel"; onClicked: deleteDialog.close() }
                AppButton {
                    text: form.deleteLabel
                    enabled: form.deleteNameMatches(typedName.text)
                    kind: "danger"
                    onClicked: {
                        form.confirmDelete()
                        deleteDialog.close()
                    }
                }
            }
        }
    }
}
