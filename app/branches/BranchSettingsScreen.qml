import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Branches

// `app-branch-settings`: the owner's branches. Each branch shares the product list and
// counts its own stock; the main branch is offered no Close or Remove.
Rectangle {
    id: screen
    color: Theme.background

    BranchSettingsPage { id: settings }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        AppButton {
            text: "← Settings"
            flat: true
            onClicked: Router.navigate("/settings")
        }
        Label {
            text: "Branches"
            font.pixelSize: Theme.fontHeading
            font.bold: true
            color: Theme.text
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 760
            wrapMode: Text.WordWrap
            color: Theme.mutedText
            text: settings.localShop
                  ? "Branches need a cloud shop: this shop lives on this computer only, so nothing would be shared between branches."
                  : "Each branch shares this shop's product list and counts its own stock. Add a product once and every branch has it, at the shop's prices, unless you give a branch its own on the product's page."
        }

        AppButton {
            visible: !settings.localShop && !settings.formOpen
            text: "+ Add branch"
            highlighted: true
            onClicked: settings.openNew()
        }

        SectionCard {
            visible: settings.formOpen
            title: settings.formTitle
            Layout.maximumWidth: 760

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                FormField {
                    Layout.fillWidth: true
                    label: "Branch name"
                    value: settings.name
                    error: settings.nameError
                    maximumLength: 120
                    onEdited: (text) => settings.name = text
                    onAccepted: settings.save()
                }
                FormField {
                    Layout.fillWidth: true
                    label: "Address"
                    value: settings.address
                    onEdited: (text) => settings.address = text
                }
                FormField {
                    Layout.fillWidth: true
                    label: "Phone"
                    value: settings.phone
                    inputHints: Qt.ImhDialableCharactersOnly
                    onEdited: (text) => settings.phone = text
                }
                RowLayout {
                    spacing: 8
                    AppButton {
                        text: settings.saveLabel
                        highlighted: true
                        enabled: settings.canSave
                        onClicked: settings.save()
                    }
                    AppButton { text: "Cancel"; flat: true; onClicked: settings.cancel() }
                }
            }
        }

        Label {
            visible: !settings.localShop && settings.statusText !== ""
            text: settings.statusText
            color: Theme.mutedText
        }

        ListView {
            visible: !settings.localShop
            Layout.fillWidth: true
            Layout.maximumWidth: 760
            Layout.fillHeight: true
            spacing: 8
            clip: true
            model: settings
            delegate: Rectangle {
                id: row
                required property int index
                required property string name
                required property bool isMain
                required property bool isClosed
                required property string detail
                width: ListView.view.width
                implicitHeight: 68
                radius: 12
                color: Theme.surface
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 8
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            spacing: 6
                            Label { text: row.name; font.bold: true; color: Theme.text }
                            Rectangle {
                                visible: row.isMain
                                radius: 6
                                color: Theme.accentSoft
                                implicitWidth: mainTag.implicitWidth + 12
                                implicitHeight: mainTag.implicitHeight + 4
                                Label { id: mainTag; anchors.centerIn: parent; text: "Main"; color: Theme.accent; font.pixelSize: Theme.fontSmall }
                            }
                            Rectangle {
                                visible: row.isClosed
                                radius: 6
                                color: Theme.background
                                border.color: Theme.border
                                implicitWidth: closedTag.implicitWidth + 12
                                implicitHeight: closedTag.implicitHeight + 4
                                Label { id: closedTag; anchors.centerIn: parent; text: "Closed"; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                            }
                        }
                        Label { text: row.detail; color: Theme.mutedText; elide: Text.ElideRight; Layout.fillWidth: true }
                    }
                    AppButton { text: "Edit"; flat: true; onClicked: settings.openEdit(row.index) }
                    AppButton {
                        visible: !row.isMain
                        text: row.isClosed ? "Reopen" : "Close"
                        flat: true
                        onClicked: settings.toggleOpen(row.index)
                    }
                    AppButton {
                        visible: !row.isMain
                        text: "Remove"
                        flat: true
                        onClicked: { confirm.row = row.index; confirm.branchName = row.name; confirm.open() }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true; visible: settings.localShop }
    }

    Dialog {
        id: confirm
        property int row: -1
        property string branchName: ""
        anchors.centerIn: parent
        width: Math.min(440, screen.width - 48)
        modal: true
        title: "Remove " + branchName + "?"
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.text
                text: "A branch that holds stock or has sales cannot be removed; close it instead, so its history stays."
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                AppButton { text: "Cancel"; onClicked: confirm.close() }
                AppButton {
                    text: "Remove branch"
                    kind: "danger"
                    onClicked: {
                        settings.remove(confirm.row)
                        confirm.close()
                    }
                }
            }
        }
    }
}
