import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-login`: password sign-in, with the desktop's way to PIN sign-in.
Rectangle {
    id: screen
    color: Theme.background

    LoginScreenModel { id: login }

    // The cursor starts where typing is needed: the identifier, or the password when
    // a person was handed over with their phone number.
    Component.onCompleted: (login.identifier === "" ? identifierField : passwordField).forceActiveFocus()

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
                source: login.brandLogoUrl
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Log in to your shop"
                font.pixelSize: Theme.fontHeading
                font.bold: true
                color: Theme.text
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: form.implicitHeight + 48
                radius: 12
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    id: form
                    anchors.fill: parent
                    anchors.margins: 24
                    spacing: 10

                    Rectangle {
                        Layout.fillWidth: true
                        visible: login.noPinNotice !== ""
                        Layout.preferredHeight: visible ? noticeText.implicitHeight + 20 : 0
                        radius: Theme.radius
                        color: Theme.accentSoft
                        Label {
                            id: noticeText
                            anchors.fill: parent
                            anchors.margins: 10
                            wrapMode: Text.WordWrap
                            text: login.noPinNotice
                            color: Theme.text
                        }
                    }

                    Label {
                        text: "Phone number or email"
                        font.bold: true
                        color: Theme.text
                    }
                    TextField {
                        id: identifierField
                        objectName: "identifierField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 42
                        leftPadding: 12
                        background: Rectangle {
                            radius: Theme.radius
                            color: Theme.surface
                            border.width: parent.activeFocus ? 2 : 1
                            border.color: parent.activeFocus ? Theme.accent : Theme.border
                        }
                        text: login.identifier
                        onTextEdited: login.identifier = text
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        Keys.onReturnPressed: passwordField.forceActiveFocus()
                        Accessible.name: "Phone number or email"
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        Label {
                            text: "Password"
                            font.bold: true
                            color: Theme.text
                            Layout.fillWidth: true
                        }
                        Label {
                            visible: login.desktop
                            text: "Forgot password?"
                            color: Theme.accent
                            font.underline: forgotArea.containsMouse
                            MouseArea {
                                id: forgotArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: login.forgotPassword()
                            }
                        }
                    }
                    TextField {
                        id: passwordField
                        Layout.fillWidth: true
                        Layout.preferredHeight: 42
                        leftPadding: 12
                        background: Rectangle {
                            radius: Theme.radius
                            color: Theme.surface
                            border.width: parent.activeFocus ? 2 : 1
                            border.color: parent.activeFocus ? Theme.accent : Theme.border
                        }
                        text: login.password
                        onTextEdited: login.password = text
                        echoMode: login.passwordVisible ? TextInput.Normal : TextInput.Password
                        rightPadding: toggle.width + 8
                        Keys.onReturnPressed: login.submit()
                        Accessible.name: "Password"

                        ToolButton {
                            id: toggle
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: login.passwordVisible ? "Hide" : "Show"
                            font.pixelSize: Theme.fontSmall
                            flat: true
                            Accessible.name: login.passwordToggleLabel
                            ToolTip.visible: hovered
                            ToolTip.text: login.passwordToggleLabel
                            onClicked: login.passwordVisible = !login.passwordVisible
                        }
                    }

                    Button {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.preferredHeight: 44
                        text: login.submitLabel
                        enabled: login.canSubmit
                        opacity: enabled ? 1 : 0.55
                        highlighted: true
                        palette.button: Theme.accent
                        palette.buttonText: Theme.accentText
                        onClicked: login.submit()
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        visible: login.desktop
                        spacing: 10
                        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }
                        Label { text: "or"; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }
                    }

                    Button {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 44
                        visible: login.desktop
                        text: "Continue with PIN"
                        onClicked: login.continueWithPin()
                    }

                    Label {
                        Layout.fillWidth: true
                        visible: login.desktop
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        text: "Usually continue with Google? Sign in here with your account's password, or press Forgot password to set a new one."
                        color: Theme.mutedText
                        font.pixelSize: Theme.fontSmall
                    }
                }
            }

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                visible: login.desktop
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
