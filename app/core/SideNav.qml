import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The wide-screen menu: groups with headings, or icons only when narrow. The chosen
// item wears the brand theme's side-menu colours.
Rectangle {
    color: Theme.sidebar

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.bottomMargin: toggle.height + 8
        anchors.topMargin: 8
        clip: true
        model: Shell.navItems
        // Headings change height with the menu's width; lay the rows out again at once so
        // that none of them keeps the place it had under a taller heading.
        Connections {
            target: Shell
            function onChanged() { list.forceLayout() }
        }
        section.property: "groupHeading"
        // The heading's own height, never its text's: the narrow menu is as wide as an
        // icon, and a heading that spilled out of its row would be drawn over the icons.
        // Narrow, a short rule under the icons' column separates the groups instead.
        section.delegate: Item {
            required property string section
            width: ListView.view.width
            height: Shell.sidebarWide ? 32 : 13
            clip: true
            Label {
                visible: Shell.sidebarWide
                anchors.fill: parent
                anchors.bottomMargin: 4
                leftPadding: 16
                verticalAlignment: Text.AlignBottom
                elide: Text.ElideRight
                text: parent.section.toUpperCase()
                color: Theme.mutedText
                font.pixelSize: 11
                font.letterSpacing: 1
            }
            Rectangle {
                visible: !Shell.sidebarWide
                x: 14
                width: 28
                height: 1
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.border
            }
        }
        delegate: ItemDelegate {
            required property string label
            required property string route
            required property bool active
            width: ListView.view.width
            height: 40
            highlighted: active
            background: Rectangle {
                color: active ? Theme.sidebarActive : (parent.hovered ? Theme.background : "transparent")
                border.color: parent.visualFocus ? Theme.sidebarRing : "transparent"
            }
            contentItem: Row {
                spacing: 12
                leftPadding: 6
                Rectangle {
                    width: 28
                    height: 28
                    radius: 6
                    anchors.verticalCenter: parent.verticalCenter
                    color: active ? Theme.sidebarPrimary : Theme.background
                    border.color: active ? Theme.sidebarPrimary : Theme.border
                    Label {
                        anchors.centerIn: parent
                        text: label.charAt(0)
                        color: active ? Theme.sidebarOnPrimary : Theme.sidebarText
                        font.bold: true
                    }
                }
                Label {
                    visible: Shell.sidebarWide
                    anchors.verticalCenter: parent.verticalCenter
                    text: label
                    color: active ? Theme.text : Theme.sidebarText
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
