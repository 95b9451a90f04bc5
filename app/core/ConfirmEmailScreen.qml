import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-confirm-email`: the gate in front of a shop whose owner has not yet confirmed the
// email address. It leaves by itself once the business says the address is confirmed.
Rectangle {
    id: screen
    color: Theme.background

    ConfirmEmailModel { id: gate }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(460, screen.width - 32)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 16

            SectionCard {
                title: "Confirm your email"

                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.text
                    text: gate.isOwner ? gate.sentToLine : gate.othersLine
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: gate.isOwner && !gate.changing
                    spacing: 10

                    AppButton {
                        Layout.fillWidth: true
                        highlighted: true
                        text: "I have confirmed it"
                        onClicked: gate.checkNow()
                    }
                    AppButton {
                        Layout.fillWidth: true
                        text: gate.resendLabel
                        enabled: !gate.resending
                        onClicked: gate.resend()
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            color: Theme.mutedText
                            font.pixelSize: Theme.fontSmall
                            text: "Not there? Look in your spam or promotions folder. Typed the address wrong? "
                        }
                        AppButton {
                            flat: true
                            text: " Change it "
                            onClicked: gate.startChange()
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: gate.isOwner && gate.changing
                    spacing: 10

                    FormField {
                        Layout.fillWidth: true
                        label: "Your email"
                        value: gate.newEmail
                        inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        onEdited: text => gate.newEmail = text
                        onAccepted: gate.sendChange()
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        AppButton {
                            Layout.fillWidth: true
                            highlighted: true
                            text: gate.sendChangeLabel
                            enabled: gate.canSendChange
                            onClicked: gate.sendChange()
                        }
                        AppButton {
                            text: " Cancel "
                            onClicked: gate.cancelChange()
                        }
                    }
                }

                AppButton {
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: " Log out "
                    onClicked: Shell.logOut()
                }
            }
        }
    }
}
