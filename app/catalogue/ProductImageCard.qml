import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Catalogue

// The product form's image panel: shows and forwards to the form's ProductImagePanel.
SectionCard {
    id: card
    required property ProductImagePanel panel
    // Opens the camera dialog; the host form decides where it lives.
    signal takePhoto()
    title: "Product image"

    RowLayout {
        Layout.fillWidth: true
        spacing: 16

        // The big photo button: a file picker for images. Files are not dropped on it.
        AbstractButton {
            id: photoButton
            Layout.preferredWidth: 180
            Layout.preferredHeight: 180
            Layout.alignment: Qt.AlignTop
            enabled: !card.panel.busy
            onClicked: picker.open()
            Accessible.name: card.panel.shownUrl !== "" ? "Change the product photo" : "Drop a product photo"
            background: Rectangle {
                radius: 12
                color: photoButton.hovered ? Theme.accentSoft : Theme.background
                border.color: Theme.border
                border.width: 1
            }
            contentItem: Item {
                Image {
                    id: shown
                    anchors.fill: parent
                    anchors.margins: 6
                    source: card.panel.shownUrl
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    visible: status === Image.Ready
                }
                Label {
                    anchors.centerIn: parent
                    width: parent.width - 24
                    visible: !shown.visible
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: card.panel.busy ? card.panel.progressText : "Drop a product photo"
                    color: Theme.mutedText
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 10
            RowLayout {
                spacing: 8
                AppButton {
                    text: "Take a photo"
                    enabled: !card.panel.busy
                    onClicked: card.takePhoto()
                }
                AppButton {
                    text: "Delete photo"
                    kind: "quiet"
                    visible: card.panel.canRemove
                    onClicked: card.panel.removePhoto()
                }
            }
            Label {
                Layout.fillWidth: true
                visible: card.panel.progressText !== ""
                text: card.panel.progressText
                color: Theme.mutedText
            }
            Label {
                Layout.fillWidth: true
                visible: card.panel.note !== ""
                text: card.panel.note
                color: Theme.warning
                font.pixelSize: Theme.fontSmall
                wrapMode: Text.WordWrap
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: card.panel.offersAddress
                spacing: 4
                Label { text: "Or paste an image URL"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                RowLayout {
                    Layout.fillWidth: true
                    AppTextField {
                        id: address
                        Layout.fillWidth: true
                        placeholderText: "https://"
                        onAccepted: card.panel.useAddress(text)
                    }
                    AppButton { text: "Use URL"; onClicked: card.panel.useAddress(address.text) }
                }
                Label {
                    Layout.fillWidth: true
                    visible: card.panel.addressError !== ""
                    text: card.panel.addressError
                    color: Theme.destructive
                    font.pixelSize: Theme.fontSmall
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    FileDialog {
        id: picker
        title: "Choose a product photo"
        nameFilters: ["Images (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.tif *.tiff *.heic)"]
        onAccepted: card.panel.pickFile(selectedFile)
    }
}
