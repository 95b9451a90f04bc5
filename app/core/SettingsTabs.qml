import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// The settings sections as tabs above every settings screen.
Rectangle {
    id: tabs
    color: Theme.surface
    implicitHeight: 46

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }

    Flickable {
        anchors.fill: parent
        anchors.leftMargin: 16
        contentWidth: row.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: row
            height: parent.height
            spacing: 4
            Repeater {
                model: SettingsSections.shown
                delegate: ItemDelegate {
                    id: tab
                    required property var modelData
                    readonly property bool active: Router.path === modelData.route || Router.path.startsWith(modelData.route + "/")
                    height: tabs.height
                    leftPadding: 14
                    rightPadding: 14
                    background: Rectangle {
                        color: tab.hovered && !tab.active ? Theme.accentSoft : "transparent"
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 3
                            color: tab.active ? Theme.accent : "transparent"
                        }
                    }
                    contentItem: Label {
                        text: tab.modelData.title
                        color: tab.active ? Theme.text : Theme.mutedText
                        font.bold: tab.active
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: Router.navigate(modelData.route)
                }
            }
        }
    }
}
