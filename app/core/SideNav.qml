import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The wide-screen menu: groups with headings, or icons only when narrow.
Rectangle {
    color: Theme.sidebar

    ListView {
        id: list
        anchors.fill: parent
        anchors.bottomMargin: toggle.height + 8
        anchors.topMargin: 8
        clip: true
        model: Shell.navItems
        section.property: "groupHeading"
        section.delegate: Label {
            required property string section
            width: ListView.view.width
            visible: Shell.sidebarWide
            height: visible ? 32 : 8
            leftPadding: 16
            verticalAlignment: Text.AlignBottom
            text: section.toUpperCase()
            color: "#9ca3af"
            font.pixelSize: 11
            font.letterSpacing: 1
        }
        delegate: ItemDelegate {
            required property string label
            required property string route
            required property bool active
            width: ListView.view.width
            height: 40
            highlighted: active
            background: Rectangle { color: active ? Theme.sidebarActive : "transparent" }
            contentItem: Row {
                spacing: 12
                leftPadding: 6
                Rectangle {
                    width: 28
                    height: 28
                    radius: 6
                    anchors.verticalCenter: parent.verticalCenter
                    color: active ? Theme.accent : "#374151"
                    Label {
                        anchors.centerIn: parent
                        text: label.charAt(0)
                        color: "white"
                        font.bold: true
                    }
                }
                Label {
                    visible: Shell.sidebarWide
                    anchors.verticalCenter: parent.verticalCenter
                    text: label
                    color: active ? "white" : Theme.sidebarText
                    font.bold: active
                }
            }
            ToolTip.visible: !Shell.sidebarWide && hovered
            ToolTip.text: label
            onClicked: Router.navigate(route)
        }
    }

    ItemDelegate {
        id: toggle
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: parent.width
        background: Rectangle { color: toggle.hovered ? Theme.sidebarActive : "transparent" }
        contentItem: Label {
            text: Shell.sidebarWide ? "« Make narrow" : "»"
            color: Theme.sidebarText
            horizontalAlignment: Text.AlignHCenter
        }
        Accessible.name: Shell.sidebarWide ? "Make the menu narrow" : "Make the menu wide"
        onClicked: Shell.toggleSidebar()
    }
}
