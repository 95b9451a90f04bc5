import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Settings

// `app-account-settings`: the signed-in person's own name and password.
SettingsPageFrame {
    id: screen
    title: "Your account"
    subtitle: account.signedInLine

    AccountPage { id: account }

    SectionCard {
        Layout.maximumWidth: 560
        FormField {
            Layout.fillWidth: true
            label: "Your name"
            value: account.name
            error: account.nameError
            maximumLength: 120
            onEdited: (text) => account.name = text
        }
        Label {
            Layout.fillWidth: true
            text: "Leave the password fields blank to keep your current password."
            color: Theme.mutedText
            wrapMode: Text.WordWrap
        }
        PasswordField {
            label: "Current password"
            value: account.currentPassword
            error: account.currentPasswordError
            onEdited: (text) => account.currentPassword = text
        }
        PasswordField {
            label: "New password"
            placeholder: "At least 8 characters"
            value: account.newPassword
            error: account.newPasswordError
            onEdited: (text) => account.newPassword = text
        }
        PasswordField {
            label: "Confirm new password"
            value: account.confirmPassword
            error: account.confirmPasswordError
            onEdited: (text) => account.confirmPassword = text
        }
        AppButton {
            text: account.saveLabel
            highlighted: true
            enabled: account.canSave
            onClicked: account.save()
        }
    }

    RowLayout {
        spacing: 0
        Label { text: "Vendorquill is built with open-source software. "; color: Theme.mutedText }
        AppButton { text: "See the licences"; flat: true; onClicked: account.openLicences() }
    }
}
