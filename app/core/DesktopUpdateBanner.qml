import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-desktop-update-banner`: a newer Vendorquill is ready to install.
Rectangle {
    id: banner
    visible: UpdateBanner.shown
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    color: Theme.accentSoft

    // The window coming back (focus, or shown again after being minimised) may check.
    Connections {
        target: banner.Window.window
        function onActiveChanged() {
            if (banner.Window.window.active)
                UpdateBanner.windowCameBack()
        }
        function onVisibilityChanged() {
            if (banner.Window.window.visibility !== Window.Minimized && banner.Window.window.visibility !== Window.Hidden)
                UpdateBanner.windowCameBack()
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.StyledText
            color: Theme.text
            text: "<b>" + UpdateBanner.headline + "</b>" + UpdateBanner.detail
        }
        AppButton {
            text: "Later"
            kind: "quiet"
            enabled: !UpdateBanner.installing
            onClicked: UpdateBanner.later()
        }
        AppButton {
            text: UpdateBanner.updateLabel
            kind: "primary"
            enabled: !UpdateBanner.installing
            onClicked: UpdateBanner.updateNow()
        }
    }
}
