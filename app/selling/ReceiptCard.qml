import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Selling

// The receipt of the sale just completed, until "New sale" (or the next scan).
Rectangle {
    id: card
    radius: 12
    color: Theme.surface
    border.color: Theme.border
    implicitHeight: column.implicitHeight + 40

    component Amount: RowLayout {
        property alias label: labelText.text
        property alias value: valueText.text
        property bool strong: false
        Layout.fillWidth: true
        Label {
            id: labelText
            Layout.fillWidth: true
            color: parent.strong ? Theme.text : Theme.mutedText
            font.bold: parent.strong
            font.pixelSize: parent.strong ? 18 : Theme.fontBody
            elide: Text.ElideRight
        }
        Label {
            id: valueText
            color: Theme.text
            font.bold: parent.strong
            font.pixelSize: parent.strong ? 20 : Theme.fontBody
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "\u2713"
            font.pixelSize: 34
            color: Theme.success
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Sale complete"
            font.pixelSize: Theme.fontTitle
            font.bold: true
            color: Theme.text
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Till.receiptNumber + " · " + Till.receiptTime
            color: Theme.mutedText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: Till.receiptCustomer !== ""
            text: Till.receiptCustomer
            color: Theme.text
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.border }

        Repeater {
            model: Till.receiptLines
            delegate: Amount {
                required property var model
                label: model.label
                value: model.value
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.border }

        Amount { label: "Subtotal"; value: Till.receiptSubtotal }
        Amount { label: "Discount"; value: Till.receiptDiscount; visible: Till.receiptDiscount !== "" }
        Repeater {
            model: Till.receiptTaxRows
            delegate: Amount {
                required property var model
                label: model.label
                value: model.value
            }
        }
        Amount { label: "Total"; value: Till.receiptTotal; strong: true }
        Amount { label: "Paid by"; value: Till.receiptPayment }

        AppButton {
            id: newSale
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.preferredHeight: 48
            text: "New sale"
            kind: "primary"
            font.bold: true
            font.pixelSize: 16
            onClicked: Till.newSale()
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Scan the next item to start a new sale."
            color: Theme.mutedText
            font.pixelSize: Theme.fontSmall
        }
    }
}
