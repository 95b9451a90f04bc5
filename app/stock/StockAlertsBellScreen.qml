import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Stock

// `app-stock-alerts-bell`: the bell in the header and the panel of products to restock.
Item {
    id: root
    implicitWidth: bell.shown ? 44 : 0
    implicitHeight: 40
    visible: bell.shown

    StockAlertsBell { id: bell }

    Button {
        id: button
        anchors.fill: parent
        flat: true
        ToolTip.visible: hovered
        ToolTip.text: "Stock alerts"
        Accessible.name: bell.accessibleName
        onClicked: bell.toggle()
        contentItem: Item {
            // A bell drawn from plain shapes, so it looks the same on every computer.
            Item {
                anchors.centerIn: parent
                width: 20
                height: 22
                Rectangle {
                    x: 3; y: 2; width: 14; height: 15
                    radius: 7
                    color: Theme.mutedText
                }
                Rectangle {
                    x: 3; y: 9; width: 14; height: 8
                    color: Theme.mutedText
                }
                Rectangle {
                    x: 0; y: 15; width: 20; height: 3
                    radius: 1.5
                    color: Theme.mutedText
                }
                Rectangle {
                    x: 7; y: 18; width: 6; height: 4
                    radius: 2
                    color: Theme.mutedText
                }
            }
            Rectangle {
                visible: bell.countText !== ""
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: -4
                anchors.topMargin: -2
                height: 18
                width: Math.max(18, countLabel.implicitWidth + 8)
                radius: 9
                color: Theme.destructive
                Label {
                    id: countLabel
                    anchors.centerIn: parent
                    text: bell.countText
                    color: "white"
                    font.pixelSize: 11
                    font.bold: true
                }
            }
        }
    }

    Popup {
        id: panel
        x: root.width - width
        y: root.height + 8
        width: 360
        padding: 0
        visible: bell.panelOpen
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: bell.close()
        background: Rectangle {
            radius: 12
            color: Theme.surface
            border.color: Theme.border
        }

        ColumnLayout {
            width: panel.width
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                Label {
                    text: "Stock alerts"
                    font.bold: true
                    font.pixelSize: Theme.fontTitle - 3
                    color: Theme.text
                    Layout.fillWidth: true
                }
                AppButton {
                    text: "\u00d7"
                    flat: true
                    Accessible.name: "Close"
                    onClicked: bell.close()
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }

            Label {
                visible: bell.count === 0
                Layout.fillWidth: true
                Layout.margins: 14
                text: bell.emptyText
                wrapMode: Text.WordWrap
                color: Theme.mutedText
            }
            ListView {
                id: list
                visible: bell.count > 0
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 320)
                clip: true
                model: bell
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: row
                    required property string productId
                    required property string name
                    required property string remaining
                    required property string badge
                    required property bool out
                    width: list.width
                    leftPadding: 14
                    rightPadding: 14
                    enabled: bell.linksToProducts
                    onClicked: bell.openProduct(row.productId)
                    contentItem: RowLayout {
                        spacing: 10
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: row.name; color: Theme.text; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label { text: row.remaining; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                        }
                        Rectangle {
                            implicitWidth: badgeLabel.implicitWidth + 16
                            implicitHeight: 22
                            radius: 11
                            color: row.out ? "#fdecea" : "#fff4e0"
                            Label {
                                id: badgeLabel
                                anchors.centerIn: parent
                                text: row.badge
                                color: row.out ? Theme.destructive : Theme.warning
                                font.pixelSize: 11
                                font.bold: true
                            }
                        }
                    }
                }
            }

            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: bell.footText
                    wrapMode: Text.WordWrap
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSmall
                }
                AppButton {
                    visible: bell.footAction !== ""
                    text: bell.footAction
                    onClicked: bell.footActionClicked()
                }
            }
        }
    }
}
