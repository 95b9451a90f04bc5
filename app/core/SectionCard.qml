import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// A white card with a heading around a group of fields.
Rectangle {
    id: card
    property string title: ""
    property string subtitle: ""
    default property alias content: body.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 40
    radius: 12
    color: Theme.surface
    border.color: Theme.border

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 14
        RowLayout {
            visible: card.title !== ""
            spacing: 6
            Label {
                text: card.title
                font.bold: true
                font.family: Theme.displayFont
                font.pixelSize: Theme.fontTitle - 3
                color: Theme.text
            }
            Label {
                visible: card.subtitle !== ""
                text: card.subtitle
                color: Theme.mutedText
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 14
        }
    }
}
