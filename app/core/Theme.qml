pragma Singleton
import QtQuick

// Colours, sizes and type used by every screen.
QtObject {
    readonly property color background: "#f5f6f8"
    readonly property color surface: "#ffffff"
    readonly property color border: "#e2e5ea"
    readonly property color text: "#111111"
    readonly property color mutedText: "#5f6673"
    readonly property color accent: "#0f766e"
    readonly property color accentText: "#ffffff"
    readonly property color accentSoft: "#e6f4f1"
    readonly property color destructive: "#c62828"
    readonly property color success: "#1b873f"
    readonly property color warning: "#b26a00"
    readonly property color sidebar: "#111827"
    readonly property color sidebarText: "#d1d5db"
    readonly property color sidebarActive: "#1f2937"
    readonly property color offline: "#9ca3af"

    readonly property int radius: 8
    readonly property int spacing: 12
    readonly property int fontSmall: 12
    readonly property int fontBody: 14
    readonly property int fontTitle: 20
    readonly property int fontHeading: 28
    readonly property string fontFamily: "DejaVu Sans"
}
