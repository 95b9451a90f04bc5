import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Backup

// The "Backup" tab of a local shop's settings: save the whole shop to a file, or bring
// it back from one. The settings page shows it as a tab; /settings/backup on its own.
ColumnLayout {
    id: tab
    spacing: 16

    BackupPage { id: backup }

    SectionCard {
        title: backup.title
        Layout.maximumWidth: 760

        Label {
            Layout.fillWidth: true
            text: backup.explanation
            color: Theme.text
            wrapMode: Text.WordWrap
            lineHeight: 1.2
        }

        RowLayout {
            spacing: 12
            AppButton {
                kind: "primary"
                text: backup.downloadLabel
                enabled: !backup.preparing && !backup.restoring && !backup.reading
                onClicked: backup.download()
            }
            AppButton {
                text: backup.restoreLabel
                enabled: !backup.preparing && !backup.restoring && !backup.reading
                onClicked: picker.open()
            }
        }

        Label {
            Layout.fillWidth: true
            visible: text !== ""
            text: backup.lastSaved
            color: Theme.mutedText
            wrapMode: Text.WordWrap
        }
    }

    FileDialog {
        id: picker
        title: "Restore from backup"
        nameFilters: backup.fileFilters
        onAccepted: backup.chooseFile(selectedFile)
    }

    Dialog {
        id: confirmation
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(480, (parent ? parent.width : 480) - 48)
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: backup.confirming
        title: backup.confirmTitle
        ColumnLayout {
            anchors.fill: parent
            spacing: 16
            Label {
                Layout.fillWidth: true
                text: backup.confirmText
                color: Theme.text
                wrapMode: Text.WordWrap
                lineHeight: 1.2
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                AppButton {
                    text: "Cancel"
                    enabled: !backup.restoring
                    onClicked: backup.cancelRestore()
                }
                AppButton {
                    kind: "danger"
                    text: backup.confirmLabel
                    enabled: !backup.restoring
                    onClicked: backup.confirmRestore()
                }
            }
        }
    }
}
