import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Branches

// `app-branch-picker`: not a page but the shell header's branch control, found by the
// shell through the router's screen files so the core needs no link to branches. The
// active branch's name, and a drop-down for someone who may choose.
RowLayout {
    spacing: 6
    visible: picker.shown

    BranchPicker { id: picker }

    Label {
        text: "Branch"
        color: Theme.mutedText
        font.pixelSize: Theme.fontSmall
    }
    Label {
        visible: !picker.canChoose
        text: picker.label
        color: Theme.text
        font.bold: true
    }
    AppComboBox {
        visible: picker.canChoose
        Layout.preferredWidth: 200
        model: picker.choices
        currentIndex: picker.currentIndex
        onActivated: (index) => picker.choose(index)
    }
}
