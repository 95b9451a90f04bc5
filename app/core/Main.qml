import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The application window: the current route, the maintenance elements and toasts.
ApplicationWindow {
    id: window
    objectName: "main"
    title: "Vendorquill"
    width: 1280
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    color: Theme.background
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    // Controls without a shared look of their own (switches, check boxes, menus) take the
    // till's colours from here.
    palette.window: Theme.background
    palette.windowText: Theme.text
    palette.base: Theme.surface
    palette.alternateBase: Theme.background
    palette.text: Theme.text
    palette.button: Theme.surface
    palette.buttonText: Theme.text
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.accentText
    palette.mid: Theme.border
    palette.placeholderText: Theme.mutedText

    onWidthChanged: Shell.setWindowWidth(width)
    Component.onCompleted: Shell.setWindowWidth(width)

    Column {
        anchors.fill: parent

        MaintenanceNotice {
            id: notice
            width: parent.width
            visible: Maintenance.showNotice && !DatabaseProblem.active
        }

        Loader {
            id: content
            width: parent.width
            height: parent.height - (notice.visible ? notice.height : 0)
            sourceComponent: Router.inShell ? shellComponent : screenComponent
        }
    }

    Component {
        id: shellComponent
        ShellView {}
    }

    Component {
        id: screenComponent
        Loader {
            source: Router.screenUrl
        }
    }

    MaintenanceScreen {
        anchors.fill: parent
        visible: Maintenance.showScreen && !DatabaseProblem.active
    }

    // While the shop moves between the cloud and this computer, its dialog covers the
    // window; the dialogs live with the move and are loaded only where it is built.
    Loader {
        anchors.fill: parent
        active: Auth.signedIn && Router.hasScreen("app-cloud-move")
        source: Router.urlForScreen("app-cloud-move")
    }
    Loader {
        anchors.fill: parent
        active: Auth.signedIn && Router.hasScreen("app-local-move")
        source: Router.urlForScreen("app-local-move")
    }

    ToastList {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 16
        width: Math.min(480, parent.width - 32)
    }
}
