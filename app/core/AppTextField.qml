import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The one text box of every screen, drawn as the till's search box: white, rounded, the
// accent around it while it has the keyboard and red while its value is refused.
TextField {
    id: control
    property bool invalid: false
    // A number box takes no more than any amount needs; see the money code's typed limit.
    readonly property bool numeric: (inputMethodHints & (Qt.ImhFormattedNumbersOnly | Qt.ImhDigitsOnly)) !== 0

    implicitHeight: 38
    maximumLength: numeric ? 20 : 32767
    leftPadding: 12
    rightPadding: 12
    color: Theme.text
    placeholderTextColor: Theme.mutedText
    selectionColor: Theme.accent
    selectedTextColor: Theme.accentText
    font.pixelSize: Theme.fontBody

    background: Rectangle {
        radius: Theme.radius
        color: control.enabled && !control.readOnly ? Theme.surface : Theme.background
        border.color: control.invalid ? Theme.destructive : (control.activeFocus ? Theme.accent : Theme.border)
        border.width: control.invalid || control.activeFocus ? 2 : 1
    }
}
