import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// A switch with its title and a help line under it.
RowLayout {
    id: row
    property string title: ""
    property string help: ""
    property bool checked: false
    signal toggled(bool on)
    spacing: 12

    AppSwitch {
        Layout.alignment: Qt.AlignTop
        checked: row.checked
        Accessible.name: row.title
        onToggled: row.toggled(checked)
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label { Layout.fillWidth: true; text: row.title; font.bold: true; color: Theme.text; wrapMode: Text.WordWrap }
        Label {
            Layout.fillWidth: true
            visible: row.help !== ""
            text: row.help
            color: Theme.mutedText
            font.pixelSize: Theme.fontSmall
            wrapMode: Text.WordWrap
        }
    }
}
