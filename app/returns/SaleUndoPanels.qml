import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Returns
import Vendorquill.Shifts

// The return and void panels of one sale, for the sale's detail in the sales history:
// give it the sale's id. Tells the screen when a return or void was recorded so it can
// reload its list (and open the new credit note), and when a manager must approve first.
ColumnLayout {
    id: panels
    property string saleId: ""
    signal returnRecorded(string creditNoteId)
    signal saleVoided(string saleId)
    // A manager's approval was asked for; the panels open the approval panel themselves.
    signal approvalNeeded(string title, string permission)
    function approved(approver) { undoModel.approvalGiven(approver) }
    // The open sale's model, for a screen that hands it an approval.
    readonly property SaleUndo undo: undoModel
    spacing: 12
    visible: undoModel.shown

    SaleUndo {
        id: undoModel
        saleId: panels.saleId
        onReturnRecorded: (creditNoteId) => panels.returnRecorded(creditNoteId)
        onSaleVoided: (saleId) => panels.saleVoided(saleId)
        onApprovalNeeded: (title, permission) => {
            approvalPanel.heading = title
            approvalPanel.permission = permission
            approvalPanel.openFresh()
            panels.approvalNeeded(title, permission)
        }
    }
    // Someone allowed to void or take returns approves on this device for the person
    // signed in; the panel hands the approver back to the open form.
    ManagerApprovalPanel {
        id: approvalPanel
        parent: Overlay.overlay
        anchors.centerIn: parent
        businessId: undoModel.businessId
        userId: undoModel.userId
        signedApproval: undoModel.approvalsSigned
        onApproved: (approver) => undoModel.approvalGiven(approver)
    }
    ReturnPanel {
        Layout.fillWidth: true
        undo: undoModel
    }
    VoidPanel {
        Layout.fillWidth: true
        undo: undoModel
    }
}
