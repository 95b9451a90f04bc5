import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The one on/off switch of every screen: a rounded track in the till's accent when on.
Switch {
    id: control

    indicator: Rectangle {
        implicitWidth: 42
        implicitHeight: 24
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? (control.enabled ? Theme.accent : Theme.accentSoft) : Theme.border
        border.color: control.visualFocus ? Theme.accent : "transparent"

        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: Theme.surface
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Label {
        leftPadding: control.text !== "" ? control.indicator.width + control.spacing : control.indicator.width
        text: control.text
        font: control.font
        color: control.enabled ? Theme.text : Theme.mutedText
        verticalAlignment: Text.AlignVCenter
    }
}
