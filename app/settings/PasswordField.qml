import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// A password box with its show/hide toggle.
RowLayout {
    id: field
    property string label: ""
    property string value: ""
    property string placeholder: ""
    property string error: ""
    signal edited(string text)
    Layout.fillWidth: true
    spacing: 8

    FormField {
        Layout.fillWidth: true
        label: field.label
        value: field.value
        placeholder: field.placeholder
        error: field.error
        input.echoMode: shown.checked ? TextInput.Normal : TextInput.Password
        onEdited: (text) => field.edited(text)
    }
    AppButton {
        id: shown
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 20
        checkable: true
        flat: true
        text: checked ? "Hide" : "Show"
        Accessible.name: (checked ? "Hide " : "Show ") + field.label.toLowerCase()
    }
}
