import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Settings

// `app-business-settings`: the business profile with its checkout switches, and the logo
// beside it. The page model holds every rule and message.
SettingsPageFrame {
    id: screen
    title: "Business profile"
    subtitle: profile.intro

    BusinessProfilePage { id: profile }

    GridLayout {
        Layout.fillWidth: true
        columns: screen.width > 1000 ? 2 : 1
        columnSpacing: 16
        rowSpacing: 16

        SectionCard {
            Layout.alignment: Qt.AlignTop
            title: "Your business"
            FormField {
                Layout.fillWidth: true
                label: "Company name"
                value: profile.name
                error: profile.nameError
                maximumLength: 120
                onEdited: (text) => profile.name = text
            }
            FormField {
                Layout.fillWidth: true
                label: "Address"
                value: profile.address
                error: profile.addressError
                maximumLength: 300
                onEdited: (text) => profile.address = text
            }
            FormField {
                Layout.fillWidth: true
                label: "Phone"
                value: profile.phone
                error: profile.phoneError
                inputHints: Qt.ImhDialableCharactersOnly
                maximumLength: 40
                onEdited: (text) => profile.phone = text
            }
            Repeater {
                model: profile.switches
                delegate: SettingSwitch {
                    required property var model
                    Layout.fillWidth: true
                    title: model.title
                    help: model.help
                    checked: model.on
                    onToggled: (value) => profile.setSwitch(model.key, value)
                }
            }
            AppButton {
                text: profile.saveLabel
                highlighted: true
                enabled: profile.canSave
                onClicked: profile.save()
            }
        }
    }
}
