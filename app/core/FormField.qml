import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// A labelled text box with its message under it. Forwards what is typed through `edited`;
// the screen model decides what the field holds. `suffix` names what the number counts
// ("cartons") right after the box.
ColumnLayout {
    id: field
    property string label: ""
    property string value: ""
    property string placeholder: ""
    property string error: ""
    property string hint: ""
    property string suffix: ""
    property bool readOnly: false
    property int inputHints: Qt.ImhNone
    property int maximumLength: (inputHints & (Qt.ImhFormattedNumbersOnly | Qt.ImhDigitsOnly)) !== 0 ? 20 : 32767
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
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AppTextField {
            id: textField
            Layout.fillWidth: true
            text: field.value
            placeholderText: field.placeholder
            readOnly: field.readOnly
            enabled: !field.readOnly
            invalid: field.error !== ""
            inputMethodHints: field.inputHints
            maximumLength: field.maximumLength
            onTextEdited: field.edited(text)
            onAccepted: field.accepted()
        }
        Label {
            visible: field.suffix !== ""
            text: field.suffix
            color: Theme.mutedText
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
