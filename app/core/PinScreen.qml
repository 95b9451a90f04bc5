import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-pin`: choose your name, then your four-digit PIN.
Rectangle {
    id: screen
    objectName: "pinScreen"
    color: Theme.background
    focus: true

    PinScreenModel {
        id: pin
        Component.onCompleted: load(Router.query.user || "")
    }

    Keys.onPressed: event => { event.accepted = pin.handleKey(event.key, event.text) }
    Component.onCompleted: forceActiveFocus()

    component PadKey: Button {
        Layout.preferredWidth: 76
        Layout.preferredHeight: 60
        font.pixelSize: 22
        enabled: !pin.locked && !pin.busy
        focusPolicy: Qt.NoFocus
        background: Rectangle {
            radius: 30
            color: parent.down ? Theme.accentSoft : Theme.surface
            border.color: Theme.border
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(440, screen.width - 32)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 14

            BrandLogo {
                Layout.alignment: Qt.AlignHCenter
                source: pin.brandLogoUrl
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Vendorquill"
                color: Theme.mutedText
                font.bold: true
                font.letterSpacing: 1
            }

            // Choosing a name
            ColumnLayout {
                Layout.fillWidth: true
                visible: pin.choosing
                spacing: 12

                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Choose your name"
                    font.pixelSize: Theme.fontHeading
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    visible: !pin.hasPeople
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    text: pin.nobodyText
                    color: Theme.mutedText
                }
                Rectangle {
                    Layout.fillWidth: true
                    visible: pin.hasPeople
                    Layout.preferredHeight: Math.min(people.contentHeight, 360) + 2
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.border
                    clip: true

                    ListView {
                        id: people
                        anchors.fill: parent
                        anchors.margins: 1
                        model: pin.people
                        interactive: contentHeight > height
                        delegate: ItemDelegate {
                            required property string userId
                            required property string name
                            required property string initials
                            required property string roleLabel
                            required property bool hasPin
                            required property int index
                            width: ListView.view.width
                            height: 64
                            onClicked: pin.choose(userId)
                            Accessible.name: name
                            background: Rectangle {
                                color: parent.hovered ? Theme.background : "transparent"
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: 1
                                    color: Theme.border
                                    visible: index < people.count - 1
                                }
                            }
                            contentItem: RowLayout {
                                spacing: 12
                                Rectangle {
                                    Layout.preferredWidth: 40
                                    Layout.preferredHeight: 40
                                    radius: 20
                                    color: Theme.accentSoft
                                    Label {
                                        anchors.centerIn: parent
                                        text: initials
                                        color: Theme.accent
                                        font.bold: true
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label { text: name; color: Theme.text; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                                    Label { text: roleLabel; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                                }
                                Label {
                                    visible: !hasPin
                                    text: pin.noPinLabel
                                    color: Theme.mutedText
                                    font.pixelSize: Theme.fontSmall
                                }
                                Label { text: "›"; color: Theme.mutedText; font.pixelSize: 22 }
                            }
                        }
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Back to login"
                    color: Theme.accent
                    font.underline: backArea.containsMouse
                    MouseArea {
                        id: backArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: pin.backToLogin()
                    }
                }
            }

            // Entering the PIN
            ColumnLayout {
                Layout.fillWidth: true
                visible: !pin.choosing
                spacing: 14

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    radius: 28
                    color: Theme.accentSoft
                    Label {
                        anchors.centerIn: parent
                        text: pin.chosenInitials
                        color: Theme.accent
                        font.bold: true
                        font.pixelSize: 20
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: pin.chosenName
                    font.pixelSize: Theme.fontTitle
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: pin.chosenRoleLabel
                    color: Theme.mutedText
                }

                Row {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 6
                    spacing: 18
                    Accessible.name: pin.digitCount + " of 4 digits entered"
                    Repeater {
                        model: 4
                        Rectangle {
                            required property int index
                            width: 16
                            height: 16
                            radius: 8
                            color: index < pin.digitCount ? Theme.accent : "transparent"
                            border.color: index < pin.digitCount ? Theme.accent : Theme.mutedText
                            border.width: 2
                        }
                    }
                }

                Label {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 36
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    text: pin.notice
                    color: Theme.destructive
                }

                // The PIN was right here and the service is being asked: the person is
                // never stuck behind a call that may not come back.
                ColumnLayout {
                    objectName: "waitingForService"
                    Layout.alignment: Qt.AlignHCenter
                    visible: pin.waitingForService
                    spacing: 10
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: pin.waitingText
                        color: Theme.mutedText
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 12
                        Button {
                            objectName: "cancelSignIn"
                            Layout.preferredWidth: 150
                            Layout.preferredHeight: 44
                            text: "Cancel"
                            onClicked: pin.cancelSignIn()
                        }
                        Button {
                            objectName: "signInOffline"
                            Layout.preferredWidth: 150
                            Layout.preferredHeight: 44
                            text: "Sign in offline"
                            highlighted: true
                            palette.button: Theme.accent
                            palette.buttonText: Theme.accentText
                            onClicked: pin.signInOffline()
                        }
                    }
                }

                GridLayout {
                    Layout.alignment: Qt.AlignHCenter
                    visible: !pin.waitingForService
                    columns: 3
                    rowSpacing: 12
                    columnSpacing: 18
                    Repeater {
                        model: 9
                        PadKey {
                            required property int index
                            text: index + 1
                            onClicked: pin.pressDigit(index + 1)
                        }
                    }
                    Item { Layout.preferredWidth: 76; Layout.preferredHeight: 60 }
                    PadKey {
                        text: "0"
                        onClicked: pin.pressDigit(0)
                    }
                    PadKey {
                        text: "⌫"
                        Accessible.name: "Delete"
                        onClicked: pin.deleteDigit()
                    }
                }

                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    text: "← Choose a different name"
                    color: Theme.accent
                    font.underline: differentArea.containsMouse
                    MouseArea {
                        id: differentArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: { pin.chooseDifferent(); screen.forceActiveFocus() }
                    }
                }
            }
        }
    }
}
