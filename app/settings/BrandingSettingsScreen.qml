import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Settings

// `app-branding-settings`: the palettes and typographies. A choice shows on the whole
// program at once; leaving without saving brings the saved theme back.
SettingsPageFrame {
    id: screen
    title: "Brand theme"
    subtitle: "Applies to your header, buttons, and receipts."

    BrandingPage { id: branding }

    // The header strip as it will look, in the theme being chosen.
    SectionCard {
        title: "Live preview"
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 64
            radius: Theme.radius
            color: Theme.surface
            border.color: Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 8
                    color: Theme.accent
                    Image {
                        id: previewLogo
                        anchors.fill: parent
                        source: Shell.logoUrl
                        fillMode: Image.PreserveAspectFit
                        visible: status === Image.Ready
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: !previewLogo.visible
                        text: Shell.businessInitials
                        color: Theme.accentText
                        font.bold: true
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: Auth.businessName
                    font.pixelSize: 18
                    font.family: Theme.displayFont
                    font.bold: true
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Rectangle {
                    Layout.preferredWidth: 10
                    Layout.preferredHeight: 10
                    radius: 5
                    color: Theme.brandAccent
                }
                AppButton { text: "Complete sale"; highlighted: true }
            }
        }
    }

    SectionCard {
        title: "Accent color"
        Label {
            Layout.fillWidth: true
            text: "Pick a palette. Its two strongest colors light up your buttons and header."
            color: Theme.mutedText
            wrapMode: Text.WordWrap
        }
        GridLayout {
            Layout.fillWidth: true
            columns: Math.max(1, Math.floor((screen.width - 90) / 190))
            columnSpacing: 10
            rowSpacing: 10
            Repeater {
                model: branding.palettes
                delegate: ItemDelegate {
                    id: swatch
                    required property string paletteId
                    required property string name
                    required property var swatches
                    required property bool chosen
                    Layout.fillWidth: true
                    implicitHeight: 70
                    padding: 10
                    background: Rectangle {
                        radius: Theme.radius
                        color: swatch.hovered ? Theme.background : Theme.surface
                        border.color: swatch.chosen ? Theme.focusRing : Theme.border
                        border.width: swatch.chosen ? 2 : 1
                    }
                    contentItem: ColumnLayout {
                        spacing: 6
                        Row {
                            spacing: 0
                            Repeater {
                                model: swatch.swatches
                                Rectangle {
                                    required property string modelData
                                    width: 26
                                    height: 20
                                    color: modelData
                                    border.color: "#e5e7eb"
                                }
                            }
                        }
                        Label {
                            text: (swatch.chosen ? "✓ " : "") + swatch.name
                            color: Theme.text
                            font.bold: swatch.chosen
                        }
                    }
                    Accessible.name: swatch.name
                    onClicked: branding.choosePalette(paletteId)
                }
            }
        }
    }

    SectionCard {
        title: "Typography"
        Repeater {
            model: branding.typographies
            delegate: ItemDelegate {
                id: typeChoice
                required property string typographyId
                required property string name
                required property string description
                required property string displayFont
                required property bool chosen
                Layout.fillWidth: true
                padding: 12
                background: Rectangle {
                    radius: Theme.radius
                    color: typeChoice.hovered ? Theme.background : Theme.surface
                    border.color: typeChoice.chosen ? Theme.focusRing : Theme.border
                    border.width: typeChoice.chosen ? 2 : 1
                }
                contentItem: ColumnLayout {
                    spacing: 2
                    Label { text: (typeChoice.chosen ? "✓ " : "") + typeChoice.name; font.family: typeChoice.displayFont; font.bold: true; font.pixelSize: 16; color: Theme.text }
                    Label { text: typeChoice.description; color: Theme.mutedText }
                }
                onClicked: branding.chooseTypography(typographyId)
            }
        }
    }

    AppButton {
        text: branding.saveLabel
        highlighted: true
        enabled: branding.canSave
        onClicked: branding.save()
    }
}
