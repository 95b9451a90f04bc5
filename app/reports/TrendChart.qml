import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// Columns, one per day, their height the day's takings against the best day's.
Item {
    id: chart
    property alias model: repeater.model
    Layout.fillWidth: true
    implicitHeight: 180

    RowLayout {
        anchors.fill: parent
        spacing: repeater.count > 31 ? 1 : 4
        Repeater {
            id: repeater
            delegate: ColumnLayout {
                id: day
                required property int index
                required property string label
                required property string amount
                required property double fraction
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 4
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Rectangle {
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, 48)
                        height: Math.max(parent.height * day.fraction, day.fraction > 0 ? 3 : 1)
                        radius: 3
                        color: day.fraction > 0 ? Theme.accent : Theme.border
                        ToolTip.visible: hover.hovered
                        ToolTip.text: day.label + ": " + day.amount
                        HoverHandler { id: hover }
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    visible: repeater.count <= 31 || day.index % 7 === 0
                    text: day.label
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSmall - 1
                }
            }
        }
    }
}
