import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Customers

// `app-customers`: who has bought on credit and what each still owes, a customer's
// statement, and the forms that add customers and record their payments.
Rectangle {
    id: screen
    color: Theme.background

    CustomersPage { id: book }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 16

            Item { Layout.preferredHeight: 8 }

            // ---- The list ------------------------------------------------------------
            ColumnLayout {
                visible: !book.showingStatement
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: "Customers"
                            font.pixelSize: Theme.fontHeading
                            font.bold: true
                            color: Theme.text
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "Who has bought on credit, and what each one still owes you."
                            color: Theme.mutedText
                            wrapMode: Text.WordWrap
                        }
                    }
                    AppButton {
                        visible: book.canManage && !book.formOpen
                        text: "+ Add customer"
                        highlighted: true
                        onClicked: book.openNewCustomer()
                    }
                }

                CustomerForm { visible: book.formOpen && !book.showingStatement; page: book }

                // What the shop is owed, in all.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 76
                    radius: 12
                    color: Theme.accentSoft
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 20
                        anchors.rightMargin: 20
                        Label {
                            text: "Owed to you, in all"
                            color: Theme.text
                            font.pixelSize: Theme.fontBody + 1
                            Layout.fillWidth: true
                        }
                        Label {
                            text: book.totalOwed
                            color: Theme.accent
                            font.pixelSize: 26
                            font.bold: true
                        }
                    }
                }

                AppTextField {
                    Layout.fillWidth: true
                    placeholderText: "Search by name or phone number"
                    text: book.search
                    onTextEdited: book.search = text
                }

                Label {
                    Layout.fillWidth: true
                    visible: book.listMessage !== ""
                    text: book.listMessage
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    topPadding: 24
                    bottomPadding: 24
                }

                Rectangle {
                    Layout.fillWidth: true
                    visible: customerList.count > 0
                    implicitHeight: customerList.contentHeight + 2
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.border
                    clip: true

                    ListView {
                        id: customerList
                        anchors.fill: parent
                        anchors.margins: 1
                        interactive: false
                        model: book.customers
                        delegate: ItemDelegate {
                            id: customerRow
                            required property int index
                            required property string customerId
                            required property string name
                            required property string phoneLine
                            required property string balance
                            required property bool owes
                            required property bool canRemind
                            required property string remindLabel
                            width: ListView.view.width
                            implicitHeight: 64
                            onClicked: book.openCustomer(customerRow.customerId)
                            background: Rectangle {
                                color: customerRow.hovered ? Theme.accentSoft : "transparent"
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: 1
                                    color: Theme.border
                                    visible: customerRow.index < customerList.count - 1
                                }
                            }
                            contentItem: RowLayout {
                                spacing: 12
                                Rectangle {
                                    Layout.preferredWidth: 38
                                    Layout.preferredHeight: 38
                                    radius: 19
                                    color: Theme.accentSoft
                                    Label {
                                        anchors.centerIn: parent
                                        text: customerRow.name.trim().split(" ").slice(0, 2).map(w => w.charAt(0)).join("").toUpperCase()
                                        color: Theme.accent
                                        font.bold: true
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: customerRow.name
                                        font.bold: true
                                        color: Theme.text
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: customerRow.phoneLine
                                        color: Theme.mutedText
                                        font.pixelSize: Theme.fontSmall
                                        elide: Text.ElideRight
                                    }
                                }
                                Label {
                                    text: customerRow.balance
                                    font.bold: true
                                    font.pixelSize: Theme.fontBody + 2
                                    color: customerRow.owes ? Theme.text : Theme.mutedText
                                }
                                // The same room on every row, so the balances line up.
                                Item {
                                    Layout.preferredWidth: 88
                                    Layout.preferredHeight: 38
                                    AppButton {
                                        anchors.right: parent.right
                                        visible: customerRow.canRemind
                                        text: "Remind"
                                        Accessible.name: customerRow.remindLabel
                                        ToolTip.visible: hovered
                                        ToolTip.text: customerRow.remindLabel
                                        onClicked: book.remind(customerRow.customerId)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // ---- One customer's statement ------------------------------------------------
            ColumnLayout {
                visible: book.showingStatement
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                AppButton {
                    text: "← Customers"
                    flat: true
                    leftPadding: 0
                    onClicked: book.backToList()
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: book.partyName
                            font.pixelSize: Theme.fontHeading
                            font.bold: true
                            color: Theme.text
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: book.partyLine
                            color: Theme.mutedText
                            wrapMode: Text.WordWrap
                        }
                    }
                }

                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    visible: book.canManage
                    AppButton { text: "Edit"; onClicked: book.editCustomer() }
                    AppButton { visible: book.canRemindParty; text: "Remind on WhatsApp"; onClicked: book.remindParty() }
                    AppButton { visible: book.canSendStatement; text: "Send statement"; onClicked: book.sendStatement() }
                    AppButton { text: "+ Record a payment from them"; highlighted: true; onClicked: book.openPayment() }
                }

                CustomerForm { visible: book.formOpen && book.showingStatement; page: book }
                PaymentForm { visible: book.paymentOpen; page: book }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: owedColumn.implicitHeight + 32
                    radius: 12
                    color: book.overpaid ? Theme.surface : Theme.accentSoft
                    border.color: book.overpaid ? Theme.border : Theme.accentSoft
                    ColumnLayout {
                        id: owedColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 20
                        anchors.rightMargin: 20
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                text: "Owed to you"
                                color: Theme.text
                                font.pixelSize: Theme.fontBody + 1
                                Layout.fillWidth: true
                            }
                            Label {
                                text: book.partyBalance
                                color: book.overpaid ? Theme.success : Theme.accent
                                font.pixelSize: 26
                                font.bold: true
                            }
                        }
                        Label {
                            visible: book.overpaid
                            text: "More has been paid than was owed."
                            color: Theme.mutedText
                        }
                        Label {
                            visible: book.remindedLine !== ""
                            text: book.remindedLine
                            color: Theme.mutedText
                            font.pixelSize: Theme.fontSmall
                        }
                    }
                }

                Label {
                    text: "Statement"
                    font.pixelSize: Theme.fontTitle - 3
                    font.bold: true
                    color: Theme.text
                }

                Label {
                    Layout.fillWidth: true
                    visible: book.statementNote !== ""
                    text: book.statementNote
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 17
                    Layout.rightMargin: 13
                    Layout.bottomMargin: -8
                    visible: entryList.count > 0
                    spacing: 12
                    Item { Layout.fillWidth: true }
                    Label {
                        text: "Amount"
                        color: Theme.mutedText
                        font.pixelSize: Theme.fontSmall
                        Layout.preferredWidth: 120
                        horizontalAlignment: Text.AlignRight
                    }
                    Label {
                        text: "Owed after"
                        color: Theme.mutedText
                        font.pixelSize: Theme.fontSmall
                        Layout.preferredWidth: 110
                        horizontalAlignment: Text.AlignRight
                    }
                    Item { Layout.preferredWidth: 80 }
                }

                Rectangle {
                    Layout.fillWidth: true
                    visible: entryList.count > 0
                    implicitHeight: entryList.contentHeight + 2
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.border
                    clip: true

                    ListView {
                        id: entryList
                        anchors.fill: parent
                        anchors.margins: 1
                        interactive: false
                        model: book.entries
                        delegate: Item {
                            id: entryRow
                            required property int index
                            required property string entryId
                            required property string title
                            required property string when
                            required property string amount
                            required property string balanceAfter
                            required property bool isPayment
                            width: ListView.view.width
                            implicitHeight: 60
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 1
                                color: Theme.border
                                visible: entryRow.index < entryList.count - 1
                            }
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 16
                                anchors.rightMargin: 12
                                spacing: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: entryRow.title
                                        color: Theme.text
                                        font.bold: true
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        text: entryRow.when
                                        color: Theme.mutedText
                                        font.pixelSize: Theme.fontSmall
                                    }
                                }
                                Label {
                                    text: entryRow.amount
                                    color: entryRow.isPayment ? Theme.success : Theme.text
                                    font.bold: true
                                    Layout.preferredWidth: 120
                                    horizontalAlignment: Text.AlignRight
                                }
                                Label {
                                    text: entryRow.balanceAfter
                                    color: Theme.mutedText
                                    Layout.preferredWidth: 110
                                    horizontalAlignment: Text.AlignRight
                                }
                                Item {
                                    Layout.preferredWidth: 80
                                    Layout.preferredHeight: 1
                                    AppButton {
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: entryRow.isPayment && book.canManage
                                        text: "Delete"
                                        flat: true
                                        onClicked: book.deletePayment(entryRow.entryId)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item { Layout.preferredHeight: 16 }
        }
    }
}
