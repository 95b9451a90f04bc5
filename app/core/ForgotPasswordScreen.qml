import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-forgot-password`: a code by email, then a new password with it.
Rectangle {
    id: screen
    color: Theme.background

    ForgotPasswordModel { id: forgot }

    Component.onCompleted: emailField.input.forceActiveFocus()

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(420, screen.width - 32)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 16

            BrandLogo {
                Layout.alignment: Qt.AlignHCenter
                source: forgot.brandLogoUrl
            }

            SectionCard {
                visible: forgot.step === 1
                title: "Reset your password"

                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.mutedText
                    text: "We'll email you a 6-digit code to reset it."
                }

                FormField {
                    id: emailField
                    Layout.fillWidth: true
                    label: "Email"
                    value: forgot.email
                    error: forgot.emailError
                    placeholder: "ama@example.com"
                    inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    onEdited: text => forgot.email = text
                    onAccepted: forgot.send()
                }
                AppButton {
                    Layout.fillWidth: true
                    highlighted: true
                    text: forgot.sendLabel
                    // An invalid form only marks its fields, so the button stays pressable.
                    enabled: !forgot.busy
                    onClicked: forgot.send()
                }
            }

            SectionCard {
                visible: forgot.step === 2
                title: "Enter your code"

                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.mutedText
                    text: "Enter the 6-digit code we sent, then choose a new password."
                }

                FormField {
                    Layout.fillWidth: true
                    label: "6-digit code"
                    value: forgot.code
                    error: forgot.codeError
                    maximumLength: 6
                    inputHints: Qt.ImhDigitsOnly
                    onEdited: text => forgot.code = text
                }
                FormField {
                    id: newPasswordField
                    Layout.fillWidth: true
                    label: "New password"
                    value: forgot.newPassword
                    error: forgot.newPasswordError
                    input.echoMode: forgot.passwordVisible ? TextInput.Normal : TextInput.Password
                    onEdited: text => forgot.newPassword = text
                }
                FormField {
                    Layout.fillWidth: true
                    label: "Confirm new password"
                    value: forgot.confirmPassword
                    error: forgot.confirmError
                    input.echoMode: forgot.passwordVisible ? TextInput.Normal : TextInput.Password
                    onEdited: text => forgot.confirmPassword = text
                    onAccepted: forgot.reset()
                }
                AppButton {
                    flat: true
                    text: forgot.passwordVisible ? "Hide password" : "Show password"
                    onClicked: forgot.passwordVisible = !forgot.passwordVisible
                }
                AppButton {
                    Layout.fillWidth: true
                    highlighted: true
                    text: forgot.resetLabel
                    enabled: !forgot.busy
                    onClicked: forgot.reset()
                }
                AppButton {
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: " ← Send a new code "
                    onClicked: forgot.sendNewCode()
                }
            }

            AppButton {
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: "Back to log in"
                onClicked: forgot.backToLogin()
            }

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: badgeRow.implicitWidth + 24
                implicitHeight: 28
                radius: 14
                color: Theme.accentSoft
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 8
                    Rectangle {
                        width: 8; height: 8; radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.success
                    }
                    Label {
                        text: "Works fully offline"
                        color: Theme.accent
                        font.pixelSize: Theme.fontSmall
                        font.bold: true
                    }
                }
            }
        }
    }
}
