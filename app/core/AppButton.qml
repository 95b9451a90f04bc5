import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The one button of every screen, drawn as the till draws its own: "primary" filled with
// the accent (what the screen is for: "Complete sale", "Save"), "secondary" white with a
// border, "quiet" only its text (small actions such as "Clear"), "danger" for deleting.
// `highlighted` and `flat` pick primary and quiet, so a plain Button turns into this one
// without other changes.
Button {
    id: control
    property string kind: highlighted ? "primary" : (flat ? "quiet" : "secondary")
    // A round button of its height: the till's "−" and "+".
    property bool round: false

    readonly property color fill: {
        if (!enabled)
            return kind === "quiet" ? "transparent" : Theme.border
        if (kind === "primary")
            return down ? Qt.darker(Theme.accent, 1.2) : (hovered ? Qt.darker(Theme.accent, 1.08) : Theme.accent)
        if (kind === "danger")
            return down ? Qt.darker(Theme.destructive, 1.2) : Theme.destructive
        return down ? Qt.darker(Theme.accentSoft, 1.05) : (hovered || visualFocus ? Theme.accentSoft : (kind === "quiet" ? "transparent" : Theme.surface))
    }
    readonly property color ink: {
        if (!enabled)
            return Theme.mutedText
        if (kind === "primary" || kind === "danger")
            return Theme.accentText
        return kind === "quiet" ? Theme.accentInk : Theme.text
    }

    implicitHeight: round ? 34 : 38
    implicitWidth: round ? implicitHeight : Math.max(implicitContentWidth + leftPadding + rightPadding, 64)
    leftPadding: round ? 0 : 14
    rightPadding: round ? 0 : 14
    font.pixelSize: Theme.fontBody
    font.weight: kind === "primary" || kind === "danger" ? Font.DemiBold : Font.Medium

    contentItem: Label {
        text: control.text
        font: control.font
        color: control.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: control.round ? height / 2 : Theme.radius
        color: control.fill
        border.width: control.kind === "secondary" || control.visualFocus ? 1 : 0
        border.color: control.visualFocus ? Theme.accent : Theme.border
    }
}
