pragma Singleton
import QtQuick
import Vendorquill.Core

// Colours, sizes and type used by every screen. The brand colours and the display font
// follow the business's theme (BrandTheme): `accent` is the palette's primary colour,
// what buttons, switches and the chosen menu item are filled with.
QtObject {
    readonly property color background: "#f5f6f8"
    readonly property color surface: "#ffffff"
    readonly property color border: "#e2e5ea"
    readonly property color text: "#111111"
    readonly property color mutedText: "#5f6673"
    readonly property color accent: BrandTheme.primary
    readonly property color accentText: BrandTheme.onPrimary
    readonly property color accentSoft: BrandTheme.soft
    // Text and links in the brand colour on a white surface.
    readonly property color accentInk: BrandTheme.ink
    // The palette's second colour: highlights beside the primary.
    readonly property color brandAccent: BrandTheme.accent
    readonly property color focusRing: BrandTheme.focusRing
    readonly property color destructive: "#c62828"
    readonly property color success: "#1b873f"
    readonly property color warning: "#b26a00"
    readonly property color sidebar: "#ffffff"
    readonly property color sidebarText: "#374151"
    readonly property color sidebarActive: BrandTheme.soft
    readonly property color sidebarPrimary: BrandTheme.sidebarPrimary
    readonly property color sidebarOnPrimary: BrandTheme.sidebarOnPrimary
    readonly property color sidebarRing: BrandTheme.sidebarRing
    readonly property color offline: "#9ca3af"

    readonly property int radius: 8
    readonly property int spacing: 12
    readonly property int fontSmall: 12
    readonly property int fontBody: 14
    readonly property int fontTitle: 20
    readonly property int fontHeading: 28
    readonly property string fontFamily: "DejaVu Sans"
    // Headings and large figures.
    readonly property string displayFont: BrandTheme.displayFont
}
