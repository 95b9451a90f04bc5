import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.CustomerScreen

// What the customer sees: a welcome while the till is idle, the items as they are rung
// up with the totals beside them, and a thank-you after paying. Large type, read from a
// step or two away; no banner of the till's ever shows here.
Rectangle {
    id: screen
    color: Theme.background

    CustomerScreenPage {
        id: page
    }

    readonly property bool fullScreen: Window.window ? Window.window.visibility === Window.FullScreen : false
    readonly property real zoom: Math.max(1, Math.min(width / 1024, height / 640))

    component ShopMark: Item {
        property int size: 48
        implicitWidth: size
        implicitHeight: size
        Image {
            id: logo
            anchors.fill: parent
            source: page.logoUrl
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            visible: status === Image.Ready
        }
        Rectangle {
            anchors.fill: parent
            visible: !logo.visible
            radius: width * 0.22
            color: page.primaryColor
            Label {
                anchors.centerIn: parent
                text: page.shopInitials !== "" ? page.shopInitials : "\u2605"
                color: page.onPrimaryColor
                font.pixelSize: parent.width * 0.4
                font.bold: true
            }
        }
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
            font.pixelSize: (parent.strong ? 22 : 17) * screen.zoom
            font.bold: parent.strong
        }
        Label {
            id: valueText
            color: Theme.text
            font.pixelSize: (parent.strong ? 40 : 17) * screen.zoom
            font.bold: parent.strong
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: the shop and the full-screen switch.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 72 * screen.zoom
            color: Theme.surface
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 16
                spacing: 14
                ShopMark {
                    size: 44 * screen.zoom
                }
                Label {
                    Layout.fillWidth: true
                    text: page.shopName
                    font.pixelSize: 22 * screen.zoom
                    font.bold: true
                    color: Theme.text
                    elide: Text.ElideRight
                }
                AppButton {
                    kind: "quiet"
                    text: screen.fullScreen ? "Leave full screen" : "Full screen"
                    onClicked: {
                        const w = Window.window;
                        if (w)
                            w.visibility = screen.fullScreen ? Window.Windowed : Window.FullScreen;
                    }
                }
            }
        }

        // Idle: the welcome.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.kind === "idle"
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 64, implicitWidth)
                spacing: 10
                ShopMark {
                    Layout.alignment: Qt.AlignHCenter
                    size: 96 * screen.zoom
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 12
                    text: "Welcome"
                    font.pixelSize: 48 * screen.zoom
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    visible: text !== ""
                    text: page.welcomeTo
                    font.pixelSize: 26 * screen.zoom
                    color: page.primaryColor
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 18
                    Layout.maximumWidth: screen.width - 64
                    Layout.fillWidth: true
                    text: "Your items and their prices show here as they are rung up."
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 18 * screen.zoom
                    color: Theme.mutedText
                }
            }
        }

        // Cart: the items and, beside them, the totals.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            visible: page.kind === "cart"
            spacing: 20

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 12
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: "Your items"
                            font.pixelSize: 20 * screen.zoom
                            font.bold: true
                            color: Theme.text
                        }
                        Label {
                            text: page.itemCount
                            font.pixelSize: 15 * screen.zoom
                            color: Theme.mutedText
                        }
                    }
                    ListView {
                        id: items
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: page.lines
                        spacing: 2
                        boundsBehavior: Flickable.StopAtBounds
                        highlightMoveDuration: 250
                        // The newest line slides into view whenever the cart grows or shrinks.
                        onCountChanged: if (count > 0) {
                            currentIndex = count - 1;
                            positionViewAtIndex(count - 1, ListView.Contain);
                        }
                        delegate: Rectangle {
                            width: ListView.view.width
                            height: row.implicitHeight + 16
                            color: index === items.count - 1 ? page.softColor : "transparent"
                            radius: 6
                            RowLayout {
                                id: row
                                anchors.fill: parent
                                anchors.leftMargin: 10
                                anchors.rightMargin: 10
                                spacing: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: model.name
                                        font.pixelSize: 18 * screen.zoom
                                        color: Theme.text
                                        elide: Text.ElideRight
                                    }
                                    RowLayout {
                                        spacing: 8
                                        Label {
                                            text: model.quantity
                                            font.pixelSize: 15 * screen.zoom
                                            color: Theme.mutedText
                                        }
                                        Rectangle {
                                            visible: model.note !== ""
                                            radius: 4
                                            color: page.primaryColor
                                            implicitWidth: noteText.implicitWidth + 10
                                            implicitHeight: noteText.implicitHeight + 4
                                            Label {
                                                id: noteText
                                                anchors.centerIn: parent
                                                text: model.note
                                                color: page.onPrimaryColor
                                                font.pixelSize: 12 * screen.zoom
                                                font.bold: true
                                            }
                                        }
                                    }
                                }
                                Label {
                                    text: model.total
                                    font.pixelSize: 18 * screen.zoom
                                    font.bold: true
                                    color: Theme.text
                                }
                            }
                        }
                        ScrollBar.vertical: ScrollBar {
                        }
                    }
                }
            }

            Rectangle {
                Layout.preferredWidth: Math.max(300, screen.width * 0.36)
                Layout.fillHeight: true
                radius: 12
                color: Theme.surface
                border.color: Theme.border
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 10
                    Amount {
                        label: "Subtotal"
                        value: page.subtotalText
                    }
                    Amount {
                        label: "Discount"
                        value: page.discountText
                        visible: page.discountText !== ""
                    }
                    Repeater {
                        model: page.taxRows
                        Amount {
                            label: modelData.label
                            value: modelData.amount
                        }
                    }
                    Amount {
                        label: "Included tax"
                        value: page.taxTotalText
                        visible: page.taxTotalText !== ""
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        height: 1
                        color: Theme.border
                    }
                    Amount {
                        label: "Total"
                        value: page.totalText
                        strong: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: page.payingBy
                        horizontalAlignment: Text.AlignRight
                        font.pixelSize: 16 * screen.zoom
                        color: page.primaryColor
                    }
                }
            }
        }

        // Thanks: after paying.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.kind === "thanks"
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 96 * screen.zoom
                    implicitHeight: implicitWidth
                    radius: width / 2
                    color: Theme.success
                    Label {
                        anchors.centerIn: parent
                        text: "\u2713"
                        color: "white"
                        font.pixelSize: parent.width * 0.5
                        font.bold: true
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    text: "Thank you!"
                    font.pixelSize: 48 * screen.zoom
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: page.paidText
                    font.pixelSize: 24 * screen.zoom
                    color: Theme.text
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Please come again."
                    font.pixelSize: 18 * screen.zoom
                    color: Theme.mutedText
                }
            }
        }
    }
}
