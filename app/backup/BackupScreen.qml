import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Backup

// `app-backup` (/settings/backup): the Backup tab on a page of its own, for owners of
// shops kept on this computer.
Rectangle {
    color: Theme.background

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 16

            Item { Layout.preferredHeight: 8 }

            RowLayout {
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 8
                AppButton {
                    kind: "quiet"
                    text: "‹ Settings"
                    onClicked: Router.navigate("/settings")
                }
            }

            Label {
                Layout.leftMargin: 24
                text: "Backup"
                font.pixelSize: Theme.fontHeading
                font.bold: true
                color: Theme.text
            }

            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                active: true
                sourceComponent: tabOrNotice
            }

            Item { Layout.preferredHeight: 24 }
        }
    }

    BackupPage { id: page }

    Component {
        id: tabOrNotice
        Item {
            implicitHeight: page.available ? tab.implicitHeight : notice.implicitHeight
            BackupTab {
                id: tab
                visible: page.available
                anchors.left: parent.left
                anchors.right: parent.right
            }
            Label {
                id: notice
                visible: !page.available
                width: parent.width
                text: "This shop is kept on the cloud, so its records are already stored safely off this computer."
                color: Theme.mutedText
                wrapMode: Text.WordWrap
            }
        }
    }
}
