import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The one drop-down of every screen, framed like AppTextField.
ComboBox {
    id: control

    implicitHeight: 38
    font.pixelSize: Theme.fontBody

    contentItem: Label {
        leftPadding: 12
        rightPadding: control.indicator ? control.indicator.width : 12
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.text : Theme.mutedText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Theme.radius
        color: control.enabled ? (control.hovered ? Theme.accentSoft : Theme.surface) : Theme.background
        border.color: control.activeFocus || control.popup.visible ? Theme.accent : Theme.border
        border.width: control.activeFocus || control.popup.visible ? 2 : 1
    }
}
