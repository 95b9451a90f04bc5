import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Shifts

// `app-start-shift`: the start control and its dialog. `look` is "bar" in the shell's
// shift bar and "button" in the till's shift notice.
Item {
    id: control
    objectName: "app-start-shift"
    property string look: "button"
    implicitWidth: startButton.implicitWidth
    implicitHeight: startButton.implicitHeight

    function openDialog() { dialog.openFresh() }

    AppButton {
        id: startButton
        anchors.fill: parent
        text: "Start shift"
        kind: control.look === "bar" ? "quiet" : "primary"
        enabled: !Shift.busy
        onClicked: dialog.openFresh()
    }

    Dialog {
        id: dialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 420
        padding: 24

        function openFresh() {
            Shift.dialogOpened()
            floatField.input.text = ""
            open()
            floatField.input.forceActiveFocus()
        }
        function submit() {
            if (Shift.startSubmitted(floatField.input.text))
                close()
        }

        background: Rectangle {
            radius: 12
            color: Theme.surface
            border.color: Theme.border
        }
        header: Label {
            text: "Start shift"
            padding: 24
            bottomPadding: 0
            font.pixelSize: Theme.fontTitle
            font.bold: true
            color: Theme.text
        }
        contentItem: ColumnLayout {
            spacing: 12
            Label {
                Layout.fillWidth: true
                Layout.preferredWidth: 360
                wrapMode: Text.WordWrap
                color: Theme.mutedText
                text: "Count the cash in the drawer before you start. At the end, the Shifts report shows what the drawer should hold."
            }
            FormField {
                id: floatField
                objectName: "openingFloat"
                Layout.fillWidth: true
                label: "Cash in the drawer to start (₵)"
                placeholder: "e.g. 200"
                hint: "Optional. Leave it blank if you are not counting the drawer."
                error: Shift.dialogError
                inputHints: Qt.ImhFormattedNumbersOnly
                onAccepted: dialog.submit()
            }
        }
        footer: Item {
            implicitHeight: 72
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.bottomMargin: 8
                spacing: 12
                Item { Layout.fillWidth: true }
                AppButton { text: "Cancel"; kind: "secondary"; onClicked: dialog.close() }
                AppButton {
                    text: "Start shift"
                    kind: "primary"
                    enabled: !Shift.busy
                    onClicked: dialog.submit()
                }
            }
        }
    }
}
