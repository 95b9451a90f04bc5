import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Staff

// `app-team-list`: who works in the shop and what each may do. The people list, the form
// that adds or changes a person, and the roles panel with its editor; the page model
// holds every rule and message.
Rectangle {
    id: screen
    color: Theme.background

    TeamPage { id: team }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 16

            Item { Layout.preferredHeight: 8 }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: "Team"
                            font.pixelSize: Theme.fontHeading
                            font.bold: true
                            color: Theme.text
                        }
                        Label { text: team.memberCountLabel; color: Theme.mutedText }
                    }
                    AppTextField {
                        Layout.preferredWidth: 260
                        placeholderText: "Search team"
                        text: team.search
                        onTextEdited: team.search = text
                    }
                    AppButton {
                        visible: !team.formOpen
                        text: "+ Add someone"
                        highlighted: true
                        onClicked: team.openAdd()
                    }
                }

                // ---- Adding or changing a person ---------------------------------------
                SectionCard {
                    id: form
                    visible: team.formOpen
                    title: team.formTitle
                    subtitle: team.changing ? "Change their name, role or password. A phone number, and an email once added, can't be changed." : ""

                    GridLayout {
                        Layout.fillWidth: true
                        columns: screen.width > 900 ? 2 : 1
                        columnSpacing: 16
                        rowSpacing: 12
                        FormField {
                            Layout.fillWidth: true
                            label: "Full name"
                            placeholder: "e.g. Vaz Dureved"
                            value: team.name
                            error: team.nameError
                            maximumLength: 120
                            onEdited: (text) => team.name = text
                        }
                        FormField {
                            Layout.fillWidth: true
                            label: "Phone number"
                            placeholder: "0244000000"
                            value: team.phone
                            error: team.phoneError
                            readOnly: team.changing
                            inputHints: Qt.ImhDialableCharactersOnly
                            maximumLength: 10
                            onEdited: (text) => team.phone = text
                        }
                        FormField {
                            Layout.fillWidth: true
                            label: "Email (optional)"
                            value: team.email
                            error: team.emailError
                            readOnly: team.emailLocked
                            maximumLength: 254
                            onEdited: (text) => team.email = text
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            FormField {
                                id: passwordField
                                Layout.fillWidth: true
                                label: team.changing ? "New password (optional)" : "Password"
                                placeholder: team.changing ? "Leave blank to keep it unchanged" : "At least 8 characters"
                                value: team.password
                                error: team.passwordError
                                input.echoMode: showPassword.checked ? TextInput.Normal : TextInput.Password
                                onEdited: (text) => team.password = text
                            }
                            RowLayout {
                                spacing: 8
                                AppButton { text: " Generate "; onClicked: { team.generate(); showPassword.checked = true } }
                                AppSwitch { id: showPassword; text: "Show" }
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            visible: team.showBranch
                            spacing: 4
                            Label { text: "Branch"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                            AppComboBox {
                                Layout.fillWidth: true
                                model: team.branchNames
                                currentIndex: team.branchIndex
                                onActivated: (index) => team.branchIndex = index
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Label { text: "Role"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                            AppComboBox {
                                Layout.fillWidth: true
                                model: team.roleNames
                                currentIndex: team.roleIndex
                                onActivated: (index) => team.roleIndex = index
                            }
                        }
                    }
                    RowLayout {
                        spacing: 8
                        AppButton {
                            text: team.changing ? " Save " : "Add to team"
                            highlighted: true
                            enabled: team.canSubmit
                            onClicked: team.submit()
                        }
                        AppButton { text: "Cancel"; onClicked: team.closeForm() }
                    }
                }

                // ---- Removing: asked once --------------------------------------------
                SectionCard {
                    visible: team.removeQuestion !== ""
                    title: team.removeQuestion
                    subtitle: "They'll no longer be able to sign in. This cannot be undone."
                    RowLayout {
                        spacing: 8
                        AppButton { text: " Remove "; kind: "danger"; enabled: !team.busy; onClicked: team.confirmRemove() }
                        AppButton { text: "Cancel"; onClicked: team.cancelRemove() }
                    }
                }

                // ---- The people ------------------------------------------------------
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: peopleColumn.implicitHeight
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.border
                    ColumnLayout {
                        id: peopleColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 0
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.margins: 14
                            spacing: 12
                            Repeater {
                                model: ["Name", "Phone", "Email", "Branch", "Role", ""]
                                Label {
                                    required property string modelData
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    text: modelData
                                    color: Theme.mutedText
                                    font.bold: true
                                    font.pixelSize: Theme.fontSmall
                                }
                            }
                        }
                        Label {
                            visible: team.listMessage !== ""
                            Layout.margins: 14
                            text: team.listMessage
                            color: Theme.mutedText
                        }
                        Repeater {
                            model: team.members
                            delegate: Rectangle {
                                required property int index
                                required property string name
                                required property string phone
                                required property string email
                                required property string branch
                                required property string roleName
                                required property bool isOwner
                                Layout.fillWidth: true
                                implicitHeight: 52
                                color: index % 2 === 0 ? Theme.surface : Theme.background
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 14
                                    anchors.rightMargin: 14
                                    spacing: 12
                                    Label { Layout.fillWidth: true; Layout.preferredWidth: 1; text: name; color: Theme.text; font.bold: true; elide: Text.ElideRight }
                                    Label { Layout.fillWidth: true; Layout.preferredWidth: 1; text: phone; color: Theme.text }
                                    Label { Layout.fillWidth: true; Layout.preferredWidth: 1; text: email; color: Theme.mutedText; elide: Text.ElideRight }
                                    Label { Layout.fillWidth: true; Layout.preferredWidth: 1; text: branch; color: Theme.mutedText }
                                    Label { Layout.fillWidth: true; Layout.preferredWidth: 1; text: roleName; color: Theme.text }
                                    RowLayout {
                                        Layout.fillWidth: true
                                        Layout.preferredWidth: 1
                                        spacing: 6
                                        visible: !isOwner
                                        AppButton { text: "Edit"; flat: true; onClicked: team.openChange(index) }
                                        AppButton { text: "Remove"; flat: true; onClicked: team.askRemove(index) }
                                    }
                                    Item { visible: isOwner; Layout.fillWidth: true; Layout.preferredWidth: 1 }
                                }
                            }
                        }
                    }
                }

                // ---- Roles -----------------------------------------------------------
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: "Roles"; font.pixelSize: Theme.fontTitle; font.bold: true; color: Theme.text }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            color: Theme.mutedText
                            text: "What each person on your team may do. Cashier and Manager are ready-made and yours to change; copy either to make a role of your own. The Team and Settings screens stay yours alone."
                        }
                    }
                    AppButton { text: " New role "; enabled: !team.rolesOffline; onClicked: team.openNewRole() }
                }
                Label {
                    visible: team.rolesOffline
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.warning
                    text: "You are offline, so these are the roles as this device last saw them. Adding, changing or deleting a role needs a connection."
                }
                Label { visible: team.rolesMessage !== ""; text: team.rolesMessage; color: Theme.mutedText }

                RoleEditor { visible: team.editorOpen; page: team }

                Flow {
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: team.roles
                        delegate: Rectangle {
                            required property int index
                            required property string name
                            required property bool preset
                            required property string summary
                            required property int share
                            required property var chips
                            required property string limit
                            required property bool deletable
                            width: 340
                            implicitHeight: card.implicitHeight + 32
                            radius: 12
                            color: Theme.surface
                            border.color: Theme.border
                            ColumnLayout {
                                id: card
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: 16
                                spacing: 8
                                RowLayout {
                                    Label { text: name; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontBody + 2 }
                                    Label { visible: preset; text: "Ready-made"; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                                }
                                Label { Layout.fillWidth: true; text: summary; color: Theme.mutedText; wrapMode: Text.WordWrap }
                                Rectangle {
                                    Layout.fillWidth: true
                                    implicitHeight: 6
                                    radius: 3
                                    color: Theme.border
                                    Rectangle { width: parent.width * share / 100; height: parent.height; radius: 3; color: Theme.accent }
                                }
                                Flow {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    Repeater {
                                        model: chips
                                        Rectangle {
                                            required property string modelData
                                            implicitWidth: chip.implicitWidth + 14
                                            implicitHeight: chip.implicitHeight + 6
                                            radius: height / 2
                                            color: Theme.accentSoft
                                            Label { id: chip; anchors.centerIn: parent; text: modelData; color: Theme.text; font.pixelSize: Theme.fontSmall }
                                        }
                                    }
                                }
                                Label { visible: limit !== ""; text: " " + limit + " "; color: Theme.text; font.pixelSize: Theme.fontSmall }
                                RowLayout {
                                    spacing: 6
                                    AppButton { text: " Edit "; enabled: !team.rolesOffline; onClicked: team.openRole(index, false) }
                                    AppButton { text: " Copy "; enabled: !team.rolesOffline; onClicked: team.openRole(index, true) }
                                    AppButton { text: team.busy ? "Deleting…" : "Delete"; flat: true; enabled: deletable && !team.busy && !team.rolesOffline; onClicked: team.deleteRole(index) }
                                }
                            }
                        }
                    }
                }
                Item { Layout.preferredHeight: 24 }
            }
        }
    }
}
