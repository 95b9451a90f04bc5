import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// "Set up PIN" from the account menu: four digit slots and "Save".
Dialog {
    id: dialog
    title: "Set up PIN"
    modal: true
    width: 360
    padding: 24

    PinSetupModel {
        id: setup
        onSaved: dialog.close()
    }

    function openFresh() {
        setup.reset()
        open()
        slots.forceActiveFocus()
    }

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.color: Theme.border
    }

    header: Label {
        text: dialog.title
        padding: 24
        bottomPadding: 0
        font.pixelSize: Theme.fontTitle
        font.bold: true
        color: Theme.text
    }

    contentItem: ColumnLayout {
        spacing: 10

        Label {
            text: "New PIN"
            font.bold: true
            color: Theme.text
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56

            // The typed text goes through the model, which keeps digits only.
            TextInput {
                id: slots
                objectName: "pinSetupField"
                anchors.fill: parent
                opacity: 0
                text: setup.pin
                maximumLength: 8
                inputMethodHints: Qt.ImhDigitsOnly
                onTextEdited: { setup.pin = text; text = Qt.binding(() => setup.pin) }
                Keys.onReturnPressed: setup.save()
                Accessible.name: "New PIN"
            }

            Row {
                anchors.centerIn: parent
                spacing: 12
                Repeater {
                    model: 4
                    Rectangle {
                        required property int index
                        width: 52
                        height: 56
                        radius: Theme.radius
                        color: Theme.background
                        border.width: 2
                        border.color: slots.activeFocus && index === Math.min(setup.pin.length, 3) ? Theme.accent : Theme.border
                        Label {
                            anchors.centerIn: parent
                            text: index < setup.pin.length ? "●" : ""
                            color: Theme.text
                            font.pixelSize: 20
                        }
                    }
                }
            }

            MouseArea {
                anchors.fill: parent
                onClicked: slots.forceActiveFocus()
            }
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
            Button {
                text: " Cancel "
                flat: true
                enabled: !setup.saving
                onClicked: dialog.close()
            }
            Button {
                text: setup.saveLabel
                enabled: setup.canSave
                opacity: enabled ? 1 : 0.55
                highlighted: true
                palette.button: Theme.accent
                palette.buttonText: Theme.accentText
                onClicked: setup.save()
            }
        }
    }
}
