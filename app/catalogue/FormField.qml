import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// A labelled text field with its message under it. Forwards what is typed through
// `edited`; the screen model decides what the field holds.
ColumnLayout {
    id: field
    property string label: ""
    property string value: ""
    property string placeholder: ""
    property string error: ""
    property string hint: ""
    property bool readOnly: false
    property int inputHints: Qt.ImhNone
    property alias input: textField
    signal edited(string text)
    signal accepted()
    spacing: 4

    Label {
        visible: field.label !== ""
        text: field.label
        color: Theme.text
        font.bold: true
        font.pixelSize: Theme.fontSmall + 1
    }
    TextField {
        id: textField
        Layout.fillWidth: true
        text: field.value
        placeholderText: field.placeholder
        readOnly: field.readOnly
        enabled: !field.readOnly
        inputMethodHints: field.inputHints
        onTextEdited: field.edited(text)
        onAccepted: field.accepted()
        background: Rectangle {
            implicitHeight: 36
            radius: 6
            color: field.readOnly ? "#f3f4f6" : Theme.surface
            border.color: field.error !== "" ? Theme.destructive : (textField.activeFocus ? Theme.accent : Theme.border)
            border.width: textField.activeFocus || field.error !== "" ? 2 : 1
        }
    }
    Label {
        Layout.fillWidth: true
        visible: field.error !== ""
        text: field.error
        color: Theme.destructive
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
    Label {
        Layout.fillWidth: true
        visible: field.hint !== ""
        text: field.hint
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
    }
}
