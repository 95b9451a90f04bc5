import QtQuick
import Vendorquill.Moving

// `app-local-move`: shown over everything while the shop comes down to this computer.
Item {
    MovePage { id: move }
    MoveDialog {
        anchors.fill: parent
        page: move
        visible: move.showDown
    }
}
