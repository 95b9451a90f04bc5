import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Receipts

// `app-receipt`: the receipt of one sale as a card (or, with the paper preview on, a
// true-size picture of the paper), its print buttons, WhatsApp sharing and a second
// button for the screen that opened it. See ReceiptViewModel for where the receipt
// comes from.
Item {
    id: root

    property alias source: receipt.source
    property alias saleId: receipt.saleId
    // False where the screen around the view shows the device pick dialog itself.
    property bool pickDialogs: true
    readonly property alias model: receipt
    signal secondaryAction()

    readonly property bool previewShown: receipt.paperPreview && receipt.previewWidth > 0

    implicitWidth: Math.max(previewShown ? paperFrame.implicitWidth : 0, 360)
    implicitHeight: body.implicitHeight + actions.implicitHeight + actions.anchors.topMargin

    ReceiptViewModel { id: receipt }

    Loader {
        active: root.pickDialogs
        sourceComponent: DevicePickDialog {}
    }

    component Amount: RowLayout {
        id: amountRow
        property string label
        property string value
        property bool strong: false
        property bool semibold: false
        Layout.fillWidth: true
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: amountRow.label
            color: amountRow.strong || amountRow.semibold ? Theme.text : Theme.mutedText
            font.bold: amountRow.strong
            font.weight: amountRow.semibold ? Font.DemiBold : (amountRow.strong ? Font.Bold : Font.Normal)
            font.pixelSize: amountRow.strong ? 18 : Theme.fontBody
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.alignment: Qt.AlignTop | Qt.AlignRight
            text: amountRow.value
            color: Theme.text
            font.bold: amountRow.strong
            font.weight: amountRow.semibold ? Font.DemiBold : (amountRow.strong ? Font.Bold : Font.Normal)
            font.pixelSize: amountRow.strong ? 20 : Theme.fontBody
        }
    }

    component Centred: Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Theme.mutedText
        visible: text !== ""
    }

    component ActionButton: Button {
        id: action
        property bool primary: false
        property color tint: Theme.accent
        Layout.fillWidth: true
        Layout.preferredHeight: 46
        font.bold: true
        font.pixelSize: 15
        contentItem: Label {
            text: action.text
            font: action.font
            color: action.primary ? Theme.accentText : action.tint
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 10
            opacity: action.enabled ? 1 : 0.5
            color: action.primary ? (action.down ? Qt.darker(action.tint, 1.2) : action.tint)
                                  : (action.down ? Theme.accentSoft : Theme.surface)
            border.color: action.primary ? action.tint : Theme.border
        }
    }

    Flickable {
        id: body
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(0, Math.min(implicitHeight, root.height - actions.implicitHeight - actions.anchors.topMargin))
        implicitHeight: root.previewShown ? paperFrame.implicitHeight : card.implicitHeight
        contentWidth: width
        contentHeight: implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {}

        // The paper as the printer will print it, at real size.
        Rectangle {
            id: paperFrame
            visible: root.previewShown
            width: parent.width
            implicitWidth: paper.implicitWidth + 48
            implicitHeight: paper.implicitHeight + 48
            height: implicitHeight
            radius: 12
            color: "#e9ebef"
            border.color: Theme.border

            Rectangle {
                // A soft edge under the paper, as a sheet lying on the counter.
                x: paper.x + 2
                y: paper.y + 3
                width: paper.width
                height: paper.height
                color: "#1f000000"
            }
            PaperPreview {
                id: paper
                anchors.horizontalCenter: parent.horizontalCenter
                y: 24
                width: implicitWidth
                height: implicitHeight
                blocks: receipt.previewBlocks
                paperWidth: receipt.previewWidth > 0 ? receipt.previewWidth : 80
                Accessible.role: Accessible.Graphic
                Accessible.name: accessibleLabel
            }
        }

        // The card stays built while the paper shows, so that printing the card works
        // the same in both.
        Rectangle {
            id: card
            visible: !root.previewShown
            width: parent.width
            implicitHeight: content.implicitHeight + 40
            height: implicitHeight
            radius: 12
            color: Theme.surface
            border.color: Theme.border

            ColumnLayout {
                id: content
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 20
                spacing: 4

                Image {
                    id: logo
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 6
                    Layout.maximumHeight: 56
                    Layout.maximumWidth: content.width * 0.6
                    Layout.preferredWidth: Math.min(content.width * 0.6, implicitWidth * Math.min(1, 56 / Math.max(1, implicitHeight)))
                    Layout.preferredHeight: Math.min(56, implicitHeight)
                    fillMode: Image.PreserveAspectFit
                    cache: false
                    source: receipt.logoSource
                    visible: source != "" && status === Image.Ready
                    onStatusChanged: if (status === Image.Error) receipt.logoFailed()
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: receipt.businessName
                    visible: text !== ""
                    font.bold: true
                    font.pixelSize: 17
                    color: Theme.text
                }
                Centred { text: receipt.businessAddress }
                Centred { text: receipt.businessPhone }
                Centred {
                    Layout.topMargin: 4
                    text: receipt.invoiceNumber
                    font.family: "DejaVu Sans Mono"
                    color: Theme.text
                }
                Centred {
                    text: receipt.heading
                    font.family: "DejaVu Sans Mono"
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Centred { text: receipt.tinLine; font.pixelSize: Theme.fontSmall }
                Centred { text: receipt.vatLine; font.pixelSize: Theme.fontSmall }
                Centred { text: receipt.customerLine; color: Theme.text }

                DashedRule { Layout.fillWidth: true; Layout.topMargin: 6 }
                Repeater {
                    model: receipt.lines
                    delegate: Amount {
                        required property var model
                        label: model.label
                        value: model.amount
                    }
                }
                DashedRule { Layout.fillWidth: true }

                Amount { label: "Subtotal"; value: receipt.subtotalText }
                Amount { label: "Discount"; value: receipt.discountText; visible: receipt.discountText !== "" }
                Amount { label: "Taxable amount"; value: receipt.taxableText; visible: receipt.taxShown }
                Repeater {
                    model: receipt.taxShown ? receipt.taxRows : null
                    delegate: Amount {
                        required property var model
                        label: model.label
                        value: model.amount
                    }
                }
                Amount { label: "Exempt items"; value: receipt.exemptText; visible: receipt.exemptText !== "" }
                Amount {
                    label: "Total tax"
                    value: receipt.totalTaxText
                    semibold: true
                    visible: receipt.taxShown
                }
                Amount { Layout.topMargin: 4; label: "Total"; value: receipt.totalText; strong: true }
                Amount { label: "Balance owing"; value: receipt.balanceText; visible: receipt.balanceShown }
                Centred {
                    Layout.topMargin: 6
                    text: receipt.balanceShown ? "On credit" : receipt.paymentLine
                    color: Theme.text
                }
                Centred { text: receipt.dateTimeLabel; font.pixelSize: Theme.fontSmall }
            }
        }
    }

    ColumnLayout {
        id: actions
        anchors.top: body.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
        visible: receipt.hasReceipt

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ActionButton {
                text: receipt.cableButtonLabel
                primary: true
                visible: receipt.cableButtonShown
                enabled: !receipt.printing
                onClicked: receipt.printCable()
            }
            ActionButton {
                text: receipt.bluetoothButtonLabel
                primary: !receipt.cableButtonShown
                visible: receipt.bluetoothButtonShown
                enabled: !receipt.printing
                onClicked: receipt.printBluetooth()
            }
        }
        ActionButton {
            text: receipt.whatsAppLabel
            tint: "#128c4b"
            visible: receipt.whatsAppShown
            onClicked: receipt.sendWhatsApp()
        }
        ActionButton {
            text: receipt.secondaryLabel
            visible: receipt.secondaryLabel !== ""
            tint: Theme.text
            onClicked: root.secondaryAction()
        }
        Label {
            Layout.fillWidth: true
            visible: receipt.note !== ""
            text: receipt.note
            wrapMode: Text.WordWrap
            color: Theme.warning
            font.pixelSize: Theme.fontSmall
        }
    }
}
