import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// The signed-in frame: header, side menu or tab bar, status bar and the screen.
Rectangle {
    id: shell
    color: Theme.background
    readonly property bool narrowScreen: width < 900

    Component.onCompleted: Shell.viewStarted()
    Component.onDestruction: Shell.viewStopped()

    PinSetupDialog {
        id: pinSetup
        anchors.centerIn: parent
    }

    Connections {
        target: Shell
        function onPinSetupRequested() { pinSetup.openFresh() }
    }

    Loader {
        anchors.fill: parent
        active: Shell.screenChoice !== "working"
        sourceComponent: Shell.screenChoice === "desktop-only" ? desktopOnly : confirmEmail
    }

    Component {
        id: confirmEmail
        Loader { source: Router.urlForScreen("app-confirm-email") }
    }
    Component {
        id: desktopOnly
        Loader { source: Router.urlForScreen("app-desktop-only") }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: Shell.screenChoice === "working"

        // Header
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.surface
            border.color: Theme.border

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12

                Rectangle {
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    radius: 8
                    color: Theme.accent
                    Image {
                        id: logo
                        anchors.fill: parent
                        source: Shell.logoUrl
                        fillMode: Image.PreserveAspectFit
                        visible: status === Image.Ready
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: !logo.visible
                        text: Shell.businessInitials
                        color: Theme.accentText
                        font.bold: true
                    }
                }
                Label {
                    text: Auth.businessName
                    font.pixelSize: 17
                    font.family: Theme.displayFont
                    font.bold: true
                    color: Theme.text
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                // The branch picker lives with the branches; the shell shows it when the
                // program carries it.
                Loader {
                    active: Router.hasScreen("app-branch-picker")
                    source: active ? Router.urlForScreen("app-branch-picker") : ""
                }
                // The stock alerts bell, when this build has it.
                Loader {
                    active: Router.hasScreen("app-stock-alerts-bell")
                    source: active ? Router.urlForScreen("app-stock-alerts-bell") : ""
                    Layout.preferredWidth: item ? item.implicitWidth : 0
                    Layout.preferredHeight: 40
                }
                Button {
                    text: "Guide"
                    flat: true
                    onClicked: Router.navigate("/guide")
                    visible: Auth.isOwner
                }
                Button {
                    id: accountButton
                    flat: true
                    contentItem: RowLayout {
                        spacing: 8
                        Rectangle {
                            Layout.preferredWidth: 30
                            Layout.preferredHeight: 30
                            radius: 15
                            color: Theme.accentSoft
                            Label {
                                anchors.centerIn: parent
                                text: Auth.userInitials
                                color: Theme.accentInk
                                font.bold: true
                            }
                        }
                        Column {
                            Label { text: Auth.userName; color: Theme.text; font.bold: true }
                            Label { text: Auth.roleLabel; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
                        }
                    }
                    onClicked: accountMenu.open()
                    Menu {
                        id: accountMenu
                        y: accountButton.height
                        MenuItem {
                            text: "Set up PIN"
                            visible: Auth.hasBusiness
                            height: visible ? implicitHeight : 0
                            onTriggered: Shell.pinSetupRequested()
                        }
                        MenuItem {
                            text: "Log out"
                            onTriggered: Shell.logOut()
                        }
                    }
                }
            }
        }

        // Status bar
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            color: Theme.surface
            border.color: Theme.border

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                Item { Layout.fillWidth: true }
                Rectangle {
                    width: 10
                    height: 10
                    radius: 5
                    color: Shell.connectivityGreen ? Theme.success : Theme.offline
                }
                Label {
                    text: Shell.connectivityLabel
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSmall
                }
                // Why the service keeps refusing a change, so the owner can act on it.
                Label {
                    visible: Shell.connectivityDetail !== ""
                    text: Shell.connectivityDetail
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSmall
                    elide: Text.ElideRight
                    Layout.maximumWidth: 420
                }
            }
        }

        // The shift bar, when this build has shifts.
        Loader {
            Layout.fillWidth: true
            active: Router.hasScreen("app-shift-bar")
            source: active ? Router.urlForScreen("app-shift-bar") : ""
            visible: item !== null && item.implicitHeight > 0
            Layout.preferredHeight: item ? item.implicitHeight : 0
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            SideNav {
                visible: !shell.narrowScreen
                Layout.fillHeight: true
                Layout.preferredWidth: Shell.sidebarWide ? 220 : 64
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                DesktopUpdateBanner {
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    Component.onCompleted: UpdateBanner.start()
                }

                Rectangle {
                    Layout.fillWidth: true
                    visible: Shell.offlineBannerText !== ""
                    Layout.preferredHeight: visible ? bannerRow.implicitHeight + 16 : 0
                    color: "#fff8e1"
                    RowLayout {
                        id: bannerRow
                        anchors.fill: parent
                        anchors.margins: 8
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: Shell.offlineBannerText
                        }
                        Button {
                            text: Shell.offlineBannerAction
                            onClicked: Shell.offlineBannerClicked()
                        }
                    }
                }

                // Every settings screen shows the settings sections as tabs.
                SettingsTabs {
                    Layout.fillWidth: true
                    visible: Router.path.startsWith("/settings/")
                    Layout.preferredHeight: visible ? implicitHeight : 0
                }

                Loader {
                    id: screenLoader
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    source: Router.screenUrl
                }

                TabNav {
                    visible: shell.narrowScreen
                    Layout.fillWidth: true
                    Layout.preferredHeight: 60
                }
            }
        }
    }
}
