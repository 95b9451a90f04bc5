import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Staff

// "New role" or "Edit <name>": the name, the discount limit and every permission by
// group. A permission that needs another says so and stays off until that one is on.
SectionCard {
    id: editor
    required property TeamPage page
    title: page.editorTitle

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 16
        FormField {
            Layout.fillWidth: true
            label: "Name"
            value: editor.page.roleName
            error: editor.page.roleNameError
            readOnly: editor.page.roleNameLocked
            hint: editor.page.roleNameLocked ? "A ready-made role keeps its name. Copy it to make one with another name." : ""
            maximumLength: 40
            onEdited: (text) => editor.page.roleName = text
        }
        FormField {
            Layout.fillWidth: true
            label: "Highest discount"
            suffix: "%"
            placeholder: "Leave it blank for no limit."
            value: editor.page.roleLimit
            error: editor.page.roleLimitError
            hint: "A percentage from 0 to 100, or blank for no limit."
            inputHints: Qt.ImhFormattedNumbersOnly
            onEdited: (text) => editor.page.roleLimit = text
        }
    }
    Label { text: editor.page.grantsLine; color: Theme.mutedText }

    Repeater {
        model: editor.page.permissions
        delegate: ColumnLayout {
            id: row
            required property int index
            required property string key
            required property string label
            required property string group
            required property bool on
            required property string blocked
            required property string groupCount
            Layout.fillWidth: true
            spacing: 2
            required property bool firstOfGroup
            // The group's heading comes before its first permission.
            RowLayout {
                visible: row.firstOfGroup
                Layout.fillWidth: true
                Layout.topMargin: 8
                Label { text: row.group; font.bold: true; color: Theme.text; Layout.fillWidth: true }
                Label { text: row.groupCount; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                AppSwitch { text: "All"; checked: false; onToggled: editor.page.setGroup(row.group, checked) }
            }
            RowLayout {
                Layout.fillWidth: true
                AppSwitch {
                    checked: row.on
                    enabled: row.on || row.blocked === ""
                    onToggled: editor.page.setPermission(row.key, checked)
                }
                ColumnLayout {
                    spacing: 0
                    Label { text: row.label; color: Theme.text }
                    Label { visible: row.blocked !== ""; text: row.blocked; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                }
            }
        }
    }
    RowLayout {
        spacing: 8
        AppButton {
            text: editor.page.busy ? "Saving…" : "Save role"
            highlighted: true
            enabled: editor.page.canSaveRole
            onClicked: editor.page.saveRole()
        }
        AppButton { text: "Cancel"; onClicked: editor.page.closeRole() }
    }
}
