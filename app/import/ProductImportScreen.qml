import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Catalogue
import Vendorquill.Import

// `app-product-import`: a spreadsheet of products in, checked row by row before anything
// is saved.
Rectangle {
    id: screen
    color: Theme.background

    // The program's page; a test hands in one of its own.
    property ProductImportPage page: ProductImportPage {}

    FileDialog {
        id: filePicker
        title: "Choose your file"
        nameFilters: page.fileFilters
        onAccepted: page.chooseFile(selectedFile)
    }
    FileDialog {
        id: photoPicker
        title: "Choose photos"
        fileMode: FileDialog.OpenFiles
        nameFilters: page.photoFilters
        onAccepted: page.choosePhotos(selectedFiles)
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 16

            Item { Layout.preferredHeight: 8 }

            ColumnLayout {
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.fillWidth: true
                spacing: 16

                AppButton {
                    text: "\u2190 Products"
                    flat: true
                    onClicked: page.navigate("/products")
                }
                Label {
                    text: "Import products"
                    font.pixelSize: Theme.fontHeading
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: "Add your whole list at once from an Excel or CSV file, with photos if you have them. Nothing is saved until you check the rows and press Import."
                    wrapMode: Text.WordWrap
                    color: Theme.mutedText
                }

                // ---- The three steps, until the run starts ----
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    visible: page.stage === "choose" || page.stage === "preview"

                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 1
                        title: "1. Get the template"
                        Label {
                            Layout.fillWidth: true
                            text: "The headings the import reads, two example rows to type over, and a sheet saying what goes in each column. Your own list works too if its headings match."
                            wrapMode: Text.WordWrap
                            color: Theme.mutedText
                        }
                        RowLayout {
                            spacing: 8
                            AppButton { text: "Excel template"; onClicked: page.downloadExcelTemplate() }
                            AppButton { text: "CSV template"; onClicked: page.downloadCsvTemplate() }
                        }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 1
                        title: "2. Choose your file"
                        Label {
                            Layout.fillWidth: true
                            text: "An Excel (.xlsx) or CSV file, up to 2,000 products."
                            wrapMode: Text.WordWrap
                            color: Theme.mutedText
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: page.fileName !== ""
                            text: page.fileName
                            elide: Text.ElideMiddle
                            font.bold: true
                            color: Theme.text
                        }
                        AppButton {
                            text: page.chooseFileLabel
                            highlighted: page.fileName === ""
                            enabled: !page.busy
                            onClicked: filePicker.open()
                        }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 1
                        title: "3. Add photos"
                        subtitle: "(optional)"
                        Label {
                            Layout.fillWidth: true
                            text: "Pick them all at once. Each is matched by the file name in the Photo column, or else by a name the same as the barcode, SKU or product name."
                            wrapMode: Text.WordWrap
                            color: Theme.mutedText
                        }
                        Label {
                            visible: page.photoCount > 0
                            text: page.photoCountText
                            font.bold: true
                            color: Theme.text
                        }
                        RowLayout {
                            spacing: 8
                            AppButton {
                                text: page.choosePhotosLabel
                                enabled: !page.busy
                                onClicked: photoPicker.open()
                            }
                            AppButton {
                                text: "Clear photos"
                                flat: true
                                visible: page.photoCount > 0
                                enabled: !page.busy
                                onClicked: page.clearPhotos()
                            }
                        }
                    }
                }

                // A reading or checking failure, in place of the preview.
                Rectangle {
                    Layout.fillWidth: true
                    visible: page.error !== ""
                    implicitHeight: errorText.implicitHeight + 32
                    radius: 12
                    color: "#fdecea"
                    border.color: "#f5c2c0"
                    Label {
                        id: errorText
                        anchors.fill: parent
                        anchors.margins: 16
                        text: page.error
                        wrapMode: Text.WordWrap
                        color: Theme.destructive
                    }
                }

                // ---- Preview ----
                SectionCard {
                    visible: page.stage === "preview"
                    title: page.summaryText
                    Repeater {
                        model: page.photoLines
                        delegate: Label {
                            required property string modelData
                            Layout.fillWidth: true
                            text: modelData
                            wrapMode: Text.WordWrap
                            color: Theme.mutedText
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: page.notReadText !== ""
                        text: page.notReadText
                        wrapMode: Text.WordWrap
                        color: Theme.warning
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Row {
                            spacing: 0
                            Repeater {
                                model: page.filterLabels
                                delegate: AppButton {
                                    required property int index
                                    required property string modelData
                                    text: modelData
                                    checkable: true
                                    checked: page.filterIndex === index
                                    highlighted: checked
                                    onClicked: page.filterIndex = index
                                }
                            }
                        }
                        Item { Layout.fillWidth: true }
                        AppButton {
                            text: page.importLabel
                            highlighted: true
                            enabled: page.canImport
                            onClicked: page.startImport()
                        }
                    }

                    Label {
                        visible: page.filterEmpty
                        text: "No rows here."
                        color: Theme.mutedText
                    }
                    Repeater {
                        model: page
                        delegate: Rectangle {
                            id: line
                            required property int index
                            required property string name
                            required property string initials
                            required property string badge
                            required property string status
                            required property string detail
                            required property string problems
                            required property string duplicate
                            required property string photoNote
                            required property string photoUrl
                            Layout.fillWidth: true
                            implicitHeight: lineColumn.implicitHeight + 20
                            radius: Theme.radius
                            color: index % 2 === 0 ? Theme.surface : "#fbfbfc"
                            border.color: Theme.border
                            RowLayout {
                                id: lineColumn
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: 10
                                spacing: 12
                                ProductThumbnail {
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: 44
                                    Layout.maximumWidth: 44
                                    Layout.preferredHeight: 44
                                    Layout.maximumHeight: 44
                                    imageUrl: line.photoUrl
                                    letters: line.initials
                                    colour: "#94a3b8"
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 8
                                        Label { text: line.name; font.bold: true; color: Theme.text; elide: Text.ElideRight; Layout.maximumWidth: 420 }
                                        Rectangle {
                                            radius: 10
                                            implicitWidth: badgeText.implicitWidth + 16
                                            implicitHeight: badgeText.implicitHeight + 4
                                            color: line.status === "ready" ? "#e7f6ec" : (line.status === "duplicate" ? "#eef0f3" : "#fdecea")
                                            Label {
                                                id: badgeText
                                                anchors.centerIn: parent
                                                text: line.badge
                                                font.pixelSize: Theme.fontSmall
                                                color: line.status === "ready" ? Theme.success : (line.status === "duplicate" ? Theme.mutedText : Theme.destructive)
                                            }
                                        }
                                        Item { Layout.fillWidth: true }
                                    }
                                    Label { Layout.fillWidth: true; text: line.detail; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                                    Label {
                                        Layout.fillWidth: true
                                        visible: line.problems !== ""
                                        text: line.problems
                                        wrapMode: Text.WordWrap
                                        color: Theme.destructive
                                        font.pixelSize: Theme.fontSmall
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        visible: line.duplicate !== ""
                                        text: line.duplicate
                                        wrapMode: Text.WordWrap
                                        color: Theme.mutedText
                                        font.pixelSize: Theme.fontSmall
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        visible: line.photoNote !== ""
                                        text: line.photoNote
                                        wrapMode: Text.WordWrap
                                        color: Theme.warning
                                        font.pixelSize: Theme.fontSmall
                                    }
                                }
                            }
                        }
                    }
                    RowLayout {
                        visible: page.showPager
                        spacing: 10
                        AppButton { text: "Previous"; enabled: page.pageIndex > 0; onClicked: page.setPage(page.pageIndex - 1) }
                        Label { text: page.pageText; color: Theme.mutedText }
                        AppButton { text: "Next"; enabled: page.pageIndex + 1 < page.pageCount; onClicked: page.setPage(page.pageIndex + 1) }
                    }
                }

                // ---- While importing ----
                SectionCard {
                    visible: page.stage === "importing"
                    title: page.progressText
                    // Drawn in the till's colours, like every other control.
                    ProgressBar {
                        id: progress
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: page.progressValue
                        background: Rectangle {
                            implicitHeight: 10
                            radius: 5
                            color: Theme.accentSoft
                            border.color: Theme.border
                        }
                        contentItem: Item {
                            implicitHeight: 10
                            Rectangle {
                                width: progress.visualPosition * parent.width
                                height: parent.height
                                radius: 5
                                color: Theme.accent
                            }
                        }
                    }
                    Label {
                        text: "Keep this page open until it finishes."
                        color: Theme.mutedText
                    }
                }

                // ---- Result ----
                SectionCard {
                    visible: page.stage === "result"
                    title: page.resultTitle
                    Repeater {
                        model: page.resultLines
                        delegate: Label {
                            required property string modelData
                            Layout.fillWidth: true
                            text: modelData
                            wrapMode: Text.WordWrap
                            color: Theme.text
                        }
                    }
                    RowLayout {
                        spacing: 8
                        AppButton { text: "Go to Products"; highlighted: true; onClicked: page.navigate("/products") }
                        AppButton {
                            text: "Download the skipped rows"
                            visible: page.canDownloadSkipped
                            onClicked: page.downloadSkipped()
                        }
                        AppButton { text: "Import another file"; onClicked: page.importAnother() }
                    }
                }
            }

            Item { Layout.preferredHeight: 16 }
        }
    }
}
