import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Labels

// `app-barcode-label-panel`: shows and forwards to BarcodeLabelPanel.
SectionCard {
    id: card
    property string code: ""
    property string name: ""
    property string price: ""
    property string savedCode: ""
    readonly property alias panel: labelPanel
    visible: labelPanel.shown
    title: "Barcode label"

    BarcodeLabelPanel {
        id: labelPanel
        code: card.code
        name: card.name
        price: card.price
        savedCode: card.savedCode
    }

    Label {
        Layout.fillWidth: true
        text: "How the label prints. Stick one on each item and the till scans it."
        color: Theme.mutedText
        wrapMode: Text.WordWrap
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 20
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: drawing.implicitWidth + 16
            implicitHeight: drawing.implicitHeight + 16
            color: "white"
            radius: 6
            border.color: Theme.border
            BarcodeLabel {
                id: drawing
                anchors.centerIn: parent
                width: implicitWidth
                height: implicitHeight
                code: labelPanel.shown ? labelPanel.code.trim() : ""
                name: labelPanel.labelName
                price: labelPanel.labelPrice
                Accessible.role: Accessible.Graphic
                Accessible.name: accessibleName
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Label { Layout.fillWidth: true; text: "Show the name"; color: Theme.text }
                AppSwitch { checked: labelPanel.showName; onToggled: labelPanel.showName = checked }
            }
            RowLayout {
                Layout.fillWidth: true
                Label { Layout.fillWidth: true; text: "Show the price"; color: Theme.text }
                AppSwitch { checked: labelPanel.showPrice; onToggled: labelPanel.showPrice = checked }
            }
            FormField {
                Layout.fillWidth: true
                label: "Copies"
                value: labelPanel.copies
                inputHints: Qt.ImhDigitsOnly
                onEdited: (text) => labelPanel.copies = text
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: labelPanel.offersPaper
                spacing: 4
                Label { text: "Paper"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                AppComboBox {
                    Layout.fillWidth: true
                    model: ["Receipt printer roll", "A4 page"]
                    currentIndex: labelPanel.paper === "sheet" ? 1 : 0
                    onActivated: (index) => labelPanel.paper = index === 1 ? "sheet" : "roll"
                }
            }
            RowLayout {
                spacing: 8
                AppButton {
                    visible: labelPanel.offersCable
                    text: labelPanel.printText
                    enabled: !labelPanel.printing
                    onClicked: labelPanel.printCable()
                }
                AppButton {
                    visible: labelPanel.offersBluetooth
                    text: "Print by Bluetooth"
                    enabled: !labelPanel.printing
                    onClicked: labelPanel.printBluetooth()
                }
            }
        }
    }
    Label {
        Layout.fillWidth: true
        visible: labelPanel.unsavedNote !== ""
        text: labelPanel.unsavedNote
        color: Theme.warning
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
    Label {
        Layout.fillWidth: true
        visible: labelPanel.note !== ""
        text: labelPanel.note
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
}
