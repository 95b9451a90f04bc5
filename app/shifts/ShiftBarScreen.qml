import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Shifts

// The shift bar under the shell's header: the open shift's running time and "End shift",
// or "No active shift" beside the start control.
Rectangle {
    id: bar
    implicitHeight: Shift.barVisible ? 44 : 0
    visible: Shift.barVisible
    color: Shift.hasActiveShift ? Theme.accentSoft : Theme.surface
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Rectangle {
            width: 10
            height: 10
            radius: 5
            color: Shift.hasActiveShift ? Theme.success : Theme.offline
        }
        Label {
            objectName: "shiftBarText"
            text: Shift.barText
            color: Theme.text
            font.bold: Shift.hasActiveShift
        }
        Item { Layout.fillWidth: true }
        StartShiftScreen {
            visible: !Shift.hasActiveShift
            look: "bar"
        }
        AppButton {
            visible: Shift.hasActiveShift
            text: "End shift"
            kind: "secondary"
            enabled: !Shift.busy
            onClicked: Shift.endRequested()
        }
    }
}
