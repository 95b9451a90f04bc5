import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Shifts

// `app-manager-approval`: someone whose role allows the action picks their name and types
// their PIN on this device. The screen that opens it says who asks, what the approver
// must be allowed, and whether the approval is signed (a cloud shop).
Dialog {
    id: panel
    objectName: "app-manager-approval"
    property alias businessId: approval.businessId
    property alias userId: approval.userId
    property alias signedApproval: approval.signedApproval
    property alias heading: approval.heading
    property alias permission: approval.permission
    property alias discountPercents: approval.discountPercents
    property alias model: approval
    signal approved(var approver)
    signal cancelled()

    modal: true
    width: 400
    padding: 24
    closePolicy: Popup.NoAutoClose

    function openFresh() {
        approval.reload()
        pinField.text = ""
        open()
        pinField.forceActiveFocus()
    }

    ManagerApprovalModel {
        id: approval
        onApproved: (approver) => { panel.close(); panel.approved(approver) }
        onCancelled: { panel.close(); panel.cancelled() }
        onPinCleared: pinField.text = ""
    }

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.color: Theme.border
    }

    header: Label {
        text: approval.heading
        padding: 24
        bottomPadding: 0
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.fontTitle
        font.bold: true
        color: Theme.text
    }

    contentItem: ColumnLayout {
        spacing: 10

        Label {
            visible: approval.statusText !== ""
            text: approval.statusText
            Layout.fillWidth: true
            Layout.preferredWidth: 340
            wrapMode: Text.WordWrap
            color: Theme.mutedText
        }

        ColumnLayout {
            visible: !approval.loading && !approval.nobody
            spacing: 6
            Layout.fillWidth: true
            Label { text: "Who is approving?"; font.bold: true; color: Theme.text }
            AppComboBox {
                objectName: "approverChoice"
                Layout.fillWidth: true
                model: approval.choices
                currentIndex: approval.choiceIndex
                onActivated: (index) => approval.choiceIndex = index
            }
            Label { text: "Their PIN"; font.bold: true; color: Theme.text; topPadding: 6 }
            AppTextField {
                id: pinField
                objectName: "approverPin"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                maximumLength: 4
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
                enabled: !approval.checking
                onTextEdited: approval.pin = text
                Keys.onReturnPressed: approval.approve()
                Keys.onEnterPressed: approval.approve()
                Accessible.name: "Their PIN"
            }
            Label {
                visible: approval.message !== ""
                text: approval.message
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.destructive
            }
        }
    }

    footer: Item {
        implicitHeight: 72
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.bottomMargin: 8
            spacing: 12
            Item { Layout.fillWidth: true }
            AppButton {
                text: approval.nobody ? "Back" : "Cancel"
                kind: "secondary"
                enabled: !approval.checking
                onClicked: approval.cancel()
            }
            AppButton {
                visible: !approval.nobody && !approval.loading
                text: approval.approveLabel
                kind: "primary"
                enabled: !approval.checking
                onClicked: approval.approve()
            }
        }
    }
}
