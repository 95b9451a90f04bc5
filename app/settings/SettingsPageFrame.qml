import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// The scrolling column every settings tab is laid out in, with its heading.
Rectangle {
    id: frame
    property string title: ""
    property string subtitle: ""
    default property alias content: body.data
    color: Theme.background

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: Math.min(scroller.availableWidth, 980)
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 4
                Label {
                    text: frame.title
                    font.pixelSize: Theme.fontHeading
                    font.family: Theme.displayFont
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    visible: frame.subtitle !== ""
                    text: frame.subtitle
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                }
            }
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                spacing: 16
            }
        }
    }
}
