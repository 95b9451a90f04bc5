import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Selling
import Vendorquill.Shifts

// The cart: its lines, discounts, the rules that stop the sale, totals, payment and the
// "Complete sale" button.
Rectangle {
    id: panel
    radius: 12
    color: Theme.surface
    border.color: Theme.border

    component Notice: Label {
        Layout.fillWidth: true
        visible: text !== ""
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.fontSmall
    }
    component Amount: RowLayout {
        property alias label: labelText.text
        property alias value: valueText.text
        property bool strong: false
        Layout.fillWidth: true
        Label {
            id: labelText
            Layout.fillWidth: true
            color: parent.strong ? Theme.text : Theme.mutedText
            font.pixelSize: parent.strong ? 18 : Theme.fontBody
            font.bold: parent.strong
        }
        Label {
            id: valueText
            color: Theme.text
            font.pixelSize: parent.strong ? 22 : Theme.fontBody
            font.bold: parent.strong
        }
    }
    component Choice: AppButton {
        property bool chosen: false
        Layout.fillWidth: true
        kind: chosen ? "primary" : "secondary"
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: Till.cartTitle
                font.pixelSize: Theme.fontTitle
                font.bold: true
                color: Theme.text
            }
            // " Customer screen ", in a program built with it.
            Loader {
                active: Router.hasScreen("app-customer-screen")
                source: active ? "qrc:/Vendorquill/CustomerScreen/CustomerScreenButton.qml" : ""
            }
        }

        Flickable {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: content
                width: body.width - 8
                spacing: 10

                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                    visible: Till.cartEmpty
                    text: "Cart is empty. Scan an item or tap a product to add it."
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    color: Theme.mutedText
                }

                Repeater {
                    model: Till.lines
                    delegate: CartLineView { Layout.fillWidth: true }
                }

                // Discounts
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: Till.allowsDiscounts && !Till.cartEmpty
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Choice {
                            text: "Per item"
                            chosen: Till.discountMode === "perItem"
                            onClicked: Till.setDiscountMode("perItem")
                        }
                        Choice {
                            text: "Whole sale"
                            chosen: Till.discountMode === "wholeSale"
                            onClicked: Till.setDiscountMode("wholeSale")
                        }
                    }
                    RowLayout {
                        visible: Till.discountMode === "wholeSale"
                        spacing: 6
                        Label { text: "Whole-sale discount %"; color: Theme.mutedText }
                        AppTextField {
                            id: wholeSale
                            Layout.preferredWidth: 80
                            maximumLength: 20
                            placeholderText: "0"
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                            ToolTip.visible: activeFocus
                            ToolTip.text: "0 to " + Till.discountMaximum
                            onTextEdited: Till.setWholeSaleDiscount(text)
                            readonly property string shown: Till.wholeSaleDiscountPercent
                            onShownChanged: if (!activeFocus) text = shown === "0" ? "" : shown
                        }
                    }
                    Notice { text: Till.discountInputProblem; color: Theme.destructive }
                    Notice { text: Till.discountRefusal; color: Theme.destructive }
                    AppButton {
                        objectName: "askManager"
                        visible: Till.canAskManager
                        text: "Ask a manager"
                        kind: "secondary"
                        onClicked: approvalPanel.openFresh()
                    }
                    Notice { text: Till.approvalNote; color: Theme.success }
                    Notice { text: Till.limitNote; color: Theme.mutedText }
                }

                Notice { text: Till.floorRefusal; color: Theme.destructive }
                Notice { text: Till.stockProblem; color: Theme.destructive }
                Notice { text: Till.shiftProblem; color: Theme.warning }
                StartShiftScreen {
                    visible: Till.shiftProblem !== ""
                    look: "button"
                }
            }
        }

        // Totals
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.border }
            Amount { label: "Subtotal"; value: Till.subtotalText }
            Amount { label: "Discount"; value: Till.discountText; visible: Till.discountShown }
            Repeater {
                model: Till.taxActive ? Till.taxRows : null
                delegate: Amount {
                    required property var model
                    label: model.label
                    value: model.value
                }
            }
            Amount { label: "Included tax"; value: Till.includedTaxText; visible: Till.taxActive }
            Amount { label: "Total"; value: Till.totalText; strong: true }
        }

        // Payment
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Choice { text: "Cash"; chosen: Till.paymentMethod === "cash"; onClicked: Till.setPaymentMethod("cash") }
            Choice { text: "MoMo"; chosen: Till.paymentMethod === "momo"; onClicked: Till.setPaymentMethod("momo") }
            Choice { text: "Card"; chosen: Till.paymentMethod === "card"; onClicked: Till.setPaymentMethod("card") }
            Choice {
                text: "Credit"
                visible: Till.offersCredit
                chosen: Till.paymentMethod === "credit"
                onClicked: Till.setPaymentMethod("credit")
            }
        }

        // Credit customer
        ColumnLayout {
            Layout.fillWidth: true
            visible: Till.paymentMethod === "credit"
            spacing: 6
            Label { text: "Customer"; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                AppComboBox {
                    id: customerChoice
                    Layout.fillWidth: true
                    model: Till.customers
                    textRole: "label"
                    valueRole: "key"
                    displayText: currentIndex < 0 ? "Pick a customer\u2026" : currentText
                    currentIndex: indexOfValue(Till.creditCustomerId)
                    onActivated: Till.setCreditCustomer(currentValue)
                }
                // A customer picked by mistake is taken off again here.
                AppButton {
                    text: "Clear"
                    kind: "quiet"
                    visible: Till.creditCustomerId !== ""
                    onClicked: Till.setCreditCustomer("")
                }
            }
            Notice { text: Till.creditCustomerNote; color: Theme.mutedText }
            Label { text: "Or add a new customer"; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                AppTextField { id: newName; Layout.fillWidth: true; placeholderText: "Name"; maximumLength: 80 }
                AppTextField { id: newPhone; Layout.fillWidth: true; placeholderText: "Phone (optional)" }
                AppButton {
                    text: Till.addingCustomer ? "Adding\u2026" : "Add customer"
                    enabled: !Till.addingCustomer && newName.text.trim() !== ""
                    onClicked: {
                        if (!Till.addCustomer(newName.text, newPhone.text))
                            return
                        newName.text = ""
                        newPhone.text = ""
                    }
                }
            }
        }

        // Customer name
        ColumnLayout {
            Layout.fillWidth: true
            visible: Till.capturesCustomerName
            spacing: 4
            Label {
                text: "Customer name <font color=\"" + Theme.mutedText + "\">(optional)</font>"
                textFormat: Text.StyledText
                color: Theme.text
                font.pixelSize: Theme.fontSmall
            }
            AppTextField {
                Layout.fillWidth: true
                placeholderText: "Who is this sale for?"
                maximumLength: 80
                text: Till.customerName
                onTextEdited: Till.setCustomerName(text)
            }
        }

        AppButton {
            id: complete
            Layout.fillWidth: true
            Layout.preferredHeight: 54
            enabled: Till.canComplete
            text: Till.completeLabel
            kind: "primary"
            font.pixelSize: 17
            font.bold: true
            onClicked: Till.completeSale()
        }
    }

    // The same panel approves voids and returns; here it approves the cart's discounts
    // for the person signed in.
    ManagerApprovalPanel {
        id: approvalPanel
        parent: Overlay.overlay
        anchors.centerIn: parent
        heading: "A manager's approval for this discount"
        businessId: Till.businessId
        userId: Till.userId
        signedApproval: Till.approvalsSigned
        permission: "sales.discount"
        discountPercents: Till.discountPercentsToApprove
        onApproved: (approver) => Till.discountApproved(approver)
    }
}
