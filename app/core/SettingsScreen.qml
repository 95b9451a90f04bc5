import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// The owner's settings. The business profile, tax and theme sections join this
// page when they are built; each section opens its own screen.
Rectangle {
    color: Theme.background

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 16

        Label {
            text: "Settings"
            font.pixelSize: Theme.fontHeading
            font.bold: true
            color: Theme.text
        }

        Repeater {
            model: [
                { title: "Receipt printer", detail: "The printer, paper width and receipt options of this computer.", route: "/settings/printer" },
                { title: "Branches", detail: "Open, rename, close and remove the shop's branches.", route: "/settings/branches" }
            ].concat(Auth.localShop && Router.hasScreen("app-backup")
                     ? [{ title: "Backup", detail: "Save this shop to a file, or bring it back from one.", route: "/settings/backup" }]
                     : []).concat(Router.hasScreen("app-move-shop")
                     ? [{ title: Auth.localShop ? "Move this shop to the cloud" : "Move this shop to this computer",
                          detail: Auth.localShop ? "Keep the shop online, so your staff can sell on other computers."
                                                 : "Keep the shop on this computer only.",
                          route: "/settings/move" }]
                     : [])
            delegate: ItemDelegate {
                required property var modelData
                Layout.fillWidth: true
                Layout.maximumWidth: 720
                padding: 16
                background: Rectangle {
                    radius: Theme.radius
                    color: parent.hovered ? Theme.accentSoft : Theme.surface
                    border.color: Theme.border
                }
                contentItem: Column {
                    spacing: 4
                    Label { text: modelData.title; font.bold: true; color: Theme.text }
                    Label { text: modelData.detail; color: Theme.mutedText; wrapMode: Text.WordWrap }
                }
                onClicked: Router.navigate(modelData.route)
            }
        }
    }
}
