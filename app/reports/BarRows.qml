import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// Horizontal bars: a label with a line under it, the bar scaled to the longest, the amount.
ColumnLayout {
    id: bars
    property alias model: repeater.model
    property bool showBars: true
    Layout.fillWidth: true
    spacing: 10

    Repeater {
        id: repeater
        delegate: ColumnLayout {
            id: row
            required property string label
            required property string detail
            required property string amount
            required property double fraction
            required property color colour
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Label { text: row.label; color: Theme.text; elide: Text.ElideRight; Layout.fillWidth: true }
                Label { visible: row.detail !== ""; text: row.detail; color: Theme.mutedText }
                Label { text: row.amount; color: Theme.text; font.bold: true }
            }
            Rectangle {
                visible: bars.showBars
                Layout.fillWidth: true
                implicitHeight: 8
                radius: 4
                color: Theme.background
                Rectangle {
                    width: parent.width * Math.max(row.fraction, 0)
                    height: parent.height
                    radius: 4
                    color: row.colour.a > 0 ? row.colour : Theme.accent
                }
            }
        }
    }
}
