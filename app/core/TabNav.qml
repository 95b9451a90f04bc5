import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// The narrow-screen tab bar, with a "More" panel for the rest of the menu.
Rectangle {
    color: Theme.surface
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: Shell.tabItems
            delegate: ItemDelegate {
                required property string tabLabel
                required property string route
                required property bool active
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentItem: Label {
                    text: tabLabel
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: active ? Theme.accentInk : Theme.mutedText
                    font.bold: active
                }
                onClicked: Router.navigate(route)
            }
        }
        ItemDelegate {
            visible: Shell.hasMore
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentItem: Label {
                text: "More"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.mutedText
            }
            onClicked: morePanel.open()
        }
    }

    Popup {
        id: morePanel
        y: -height
        width: 260
        x: parent.width - width
        padding: 4
        contentItem: Column {
            Repeater {
                model: Shell.moreItems
                delegate: ItemDelegate {
                    required property string label
                    required property string route
                    width: 252
                    text: label
                    onClicked: {
                        morePanel.close()
                        Router.navigate(route)
                    }
                }
            }
        }
    }
}
