import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// The owner's settings: one card per section (SettingsSections), each opening its own
// screen, where the same sections show as tabs.
Rectangle {
    color: Theme.background

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 16

            Label {
                Layout.topMargin: 24
                Layout.leftMargin: 24
                text: "Settings"
                font.pixelSize: Theme.fontHeading
                font.family: Theme.displayFont
                font.bold: true
                color: Theme.text
            }

            Repeater {
                model: SettingsSections.shown
                delegate: ItemDelegate {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.maximumWidth: 720
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    padding: 16
                    background: Rectangle {
                        radius: Theme.radius
                        color: parent.hovered ? Theme.accentSoft : Theme.surface
                        border.color: Theme.border
                    }
                    contentItem: Column {
                        spacing: 4
                        Label { text: modelData.title; font.bold: true; color: Theme.text }
                        Label { text: modelData.detail; color: Theme.mutedText; wrapMode: Text.WordWrap; width: parent.width }
                    }
                    onClicked: Router.navigate(modelData.route)
                }
            }
            Item { Layout.preferredHeight: 16 }
        }
    }
}
