import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// One figure of a report: what it is, the amount, and a line under it.
Rectangle {
    id: tile
    property string label: ""
    property string value: ""
    property string note: ""
    property bool prominent: false
    Layout.fillWidth: true
    Layout.minimumWidth: 160
    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: prominent ? Theme.accent : Theme.surface
    border.color: prominent ? Theme.accent : Theme.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 4
        Label {
            text: tile.label
            color: tile.prominent ? Theme.accentText : Theme.mutedText
            font.pixelSize: Theme.fontSmall + 1
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            text: tile.value
            color: tile.prominent ? Theme.accentText : Theme.text
            font.pixelSize: Theme.fontHeading - 4
            font.bold: true
        }
        Label {
            visible: tile.note !== ""
            text: tile.note
            color: tile.prominent ? Theme.accentText : Theme.mutedText
            font.pixelSize: Theme.fontSmall
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
