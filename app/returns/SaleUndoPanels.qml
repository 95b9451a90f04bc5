import QtQuick
import QtQuick.Layouts
import Vendorquill.Returns

// The return and void panels of one sale, for the sale's detail in the sales history:
// give it the sale's id. Tells the screen when a return or void was recorded so it can
// reload its list (and open the new credit note), and when a manager must approve first.
ColumnLayout {
    id: panels
    property string saleId: ""
    signal returnRecorded(string creditNoteId)
    signal saleVoided(string saleId)
    // Open the manager approval panel with this heading and permission, and hand what it
    // approves to `approved`.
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
        onApprovalNeeded: (title, permission) => panels.approvalNeeded(title, permission)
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
