import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Catalogue
import Vendorquill.Labels

// `app-product-photos`: photos for the products a shop already has.
Rectangle {
    id: screen
    color: Theme.background

    ProductPhotosPage { id: page }
    Component.onCompleted: page.open()
    property int mode: 0

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: Math.min(860, flick.width - 48)
            spacing: 16

            AppButton {
                kind: "quiet"
                text: "← Products"
                onClicked: Router.navigate("/products")
            }
            Label {
                text: "Product photos"
                font.pixelSize: Theme.fontHeading
                font.bold: true
                color: Theme.text
            }
            Label {
                Layout.fillWidth: true
                text: page.intro
                color: Theme.mutedText
                wrapMode: Text.WordWrap
            }
            Label {
                visible: page.loading
                text: "Fetching your products, please wait..."
                color: Theme.mutedText
            }
            Label {
                visible: page.emptyText !== ""
                text: page.emptyText
                color: Theme.mutedText
            }

            RowLayout {
                visible: !page.loading && page.emptyText === ""
                spacing: 8
                AppButton { text: "One at a time"; highlighted: screen.mode === 0; onClicked: screen.mode = 0 }
                AppButton { text: "Match by file name"; highlighted: screen.mode === 1; onClicked: screen.mode = 1 }
            }

            // One at a time.
            SectionCard {
                visible: !page.loading && page.emptyText === "" && screen.mode === 0
                title: page.doneText === "" ? page.queueText : ""
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: page.doneText === ""
                    spacing: 6
                    Label { text: page.currentName; font.bold: true; font.pixelSize: Theme.fontTitle; color: Theme.text }
                    Label { text: page.currentDetails; color: Theme.mutedText }
                    RowLayout {
                        spacing: 8
                        AppButton {
                            text: page.saving ? "Saving…" : "Take or choose a photo"
                            highlighted: true
                            enabled: !page.saving
                            onClicked: onePicker.open()
                        }
                        AppButton { text: "Skip"; enabled: !page.saving; onClicked: page.skip() }
                    }
                }
                ColumnLayout {
                    visible: page.doneText !== ""
                    spacing: 8
                    Label { text: page.doneText; color: Theme.text; font.bold: true }
                    AppButton { visible: page.canGoAgain; text: "Go through them again"; onClicked: page.goAgain() }
                }
            }

            // Match by file name.
            SectionCard {
                visible: !page.loading && page.emptyText === "" && screen.mode === 1
                title: "Pick your photos"
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.mutedText
                    text: "Name each photo file after the product's barcode, SKU or name, like 6001234567890.jpg or Milo 400g.png. Nothing is saved until you press Save."
                }
                RowLayout {
                    spacing: 8
                    AppButton { text: page.chooseText; onClicked: manyPicker.open() }
                    AppButton { text: "Clear"; kind: "quiet"; visible: matchList.count > 0; onClicked: page.clearMatching() }
                    Item { Layout.fillWidth: true }
                    Label { text: "Replace photos products already have"; color: Theme.text }
                    AppSwitch { checked: page.replace; onToggled: page.replace = checked }
                }
                Repeater {
                    id: matchList
                    model: page.rows
                    delegate: RowLayout {
                        id: row
                        required property int index
                        required property string fileName
                        required property url fileUrl
                        required property string productName
                        required property string badge
                        required property string note
                        Layout.fillWidth: true
                        spacing: 12
                        Image {
                            Layout.preferredWidth: 56
                            Layout.preferredHeight: 56
                            source: row.fileUrl
                            sourceSize: Qt.size(112, 112)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { text: row.fileName; color: Theme.text; elide: Text.ElideMiddle; Layout.fillWidth: true }
                            Label { visible: row.productName !== ""; text: row.productName; font.bold: true; color: Theme.text }
                            Label { visible: row.note !== ""; text: row.note; color: Theme.warning; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                        }
                        Label { visible: row.badge !== ""; text: row.badge; color: Theme.accent; font.bold: true }
                        AppComboBox {
                            visible: row.note !== ""
                            Layout.preferredWidth: 220
                            model: page.productNames
                            displayText: "Pick a product"
                            onActivated: (i) => page.pickProduct(row.index, i)
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: page.summary !== ""
                    text: page.summary
                    color: Theme.text
                    wrapMode: Text.WordWrap
                }
                Label { visible: page.progressText !== ""; text: page.progressText; color: Theme.mutedText }
                AppButton {
                    visible: matchList.count > 0
                    text: page.saveText
                    highlighted: true
                    enabled: page.readyCount > 0 && !page.saving
                    onClicked: page.saveMatched()
                }
            }
        }
    }

    FileDialog {
        id: onePicker
        title: "Choose a product photo"
        nameFilters: ["Images (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.tif *.tiff *.heic)"]
        onAccepted: page.photoForCurrent(selectedFile)
    }
    FileDialog {
        id: manyPicker
        title: "Choose photos"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Images (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.tif *.tiff *.heic)"]
        onAccepted: page.choose(selectedFiles)
    }
}
