import QtQuick
import Vendorquill.Moving

// `app-cloud-move`: shown over everything while the shop goes up to the cloud.
Item {
    MovePage { id: move }
    MoveDialog {
        anchors.fill: parent
        page: move
        visible: move.showUp
    }
}
