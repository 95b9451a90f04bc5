import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Settings

// `app-tax-settings`: whether sales carry tax, the tax numbers, the taxes in the order they
// are charged and a live preview from the tax engine. The page model holds every rule.
SettingsPageFrame {
    id: screen
    title: "Taxes"
    subtitle: "Ghana's NHIL, GETFund and VAT, set up for you already to the rules in force since 1 January 2026, and yours to change. Your prices already include tax, so switching this on does not change what a customer pays: it breaks the price down on the receipt and records it for your returns."

    TaxSettingsPage { id: tax }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: notice.implicitHeight + 24
        radius: Theme.radius
        color: Theme.accentSoft
        Label {
            id: notice
            anchors.fill: parent
            anchors.margins: 12
            text: "This works out and prints your tax. It does not send anything to the GRA, so you still file your returns the way you do now."
            color: Theme.text
            wrapMode: Text.WordWrap
        }
    }

    SectionCard {
        SettingSwitch {
            Layout.fillWidth: true
            title: "Charge tax on sales"
            help: "Applies to every product except those you mark exempt."
            checked: tax.chargeTax
            onToggled: (on) => tax.chargeTax = on
        }
        Label {
            Layout.fillWidth: true
            visible: tax.nothingCharged
            text: "Tax is switched on but every rate below is off, so nothing would be charged. Switch on at least one."
            color: Theme.warning
            wrapMode: Text.WordWrap
        }
        GridLayout {
            Layout.fillWidth: true
            columns: screen.width > 800 ? 2 : 1
            columnSpacing: 16
            FormField {
                Layout.fillWidth: true
                label: "TIN"
                value: tax.tin
                error: tax.tinError
                hint: "Shown on receipts"
                maximumLength: 40
                onEdited: (text) => tax.tin = text
            }
            FormField {
                Layout.fillWidth: true
                label: "VAT registration number"
                value: tax.vatRegistrationNumber
                error: tax.vatRegistrationNumberError
                hint: "Shown on receipts"
                maximumLength: 40
                onEdited: (text) => tax.vatRegistrationNumber = text
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: tax.pre2026
        implicitHeight: oldWay.implicitHeight + 32
        radius: 12
        color: "#fff8e1"
        border.color: "#f0c36d"
        ColumnLayout {
            id: oldWay
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: 8
            Label { text: "Your taxes are set up the pre-2026 way"; font.bold: true; color: Theme.text }
            Label {
                Layout.fillWidth: true
                text: "Since 1 January 2026 (VAT Act, 2025) NHIL, GETFund and VAT are all charged on the price before tax, and the COVID-19 levy has gone. Charging VAT on top of the levies records more tax than is due."
                color: Theme.text
                wrapMode: Text.WordWrap
            }
            AppButton { text: "Use the 2026 rules"; onClicked: tax.use2026Rules() }
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: screen.width > 1100 ? 2 : 1
        columnSpacing: 16
        rowSpacing: 16

        SectionCard {
            Layout.alignment: Qt.AlignTop
            title: "Your taxes"
            Label {
                Layout.fillWidth: true
                text: "Since 2026 NHIL, GETFund and VAT are all charged on the price before tax, so together they come to 20%. A tax charged on the price plus the levies is charged on top of the ones above it. If a new tax is introduced, or one is withdrawn, change it here."
                color: Theme.mutedText
                wrapMode: Text.WordWrap
            }
            Label {
                visible: tax.rowCount === 0
                text: "No taxes set up. Add one below."
                color: Theme.mutedText
            }
            Repeater {
                model: tax.rows
                delegate: Rectangle {
                    id: taxRow
                    required property int index
                    required property var model
                    Layout.fillWidth: true
                    implicitHeight: rowColumn.implicitHeight + 24
                    radius: Theme.radius
                    color: Theme.background
                    border.color: Theme.border
                    ColumnLayout {
                        id: rowColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 12
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            AppSwitch {
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 6
                                checked: taxRow.model.enabled
                                Accessible.name: taxRow.model.switchLabel
                                onToggled: tax.setRowEnabled(taxRow.index, checked)
                            }
                            FormField {
                                Layout.fillWidth: true
                                placeholder: "Tax name"
                                value: taxRow.model.name
                                error: taxRow.model.nameError
                                maximumLength: 40
                                onEdited: (text) => tax.setRowName(taxRow.index, text)
                            }
                            FormField {
                                Layout.preferredWidth: 130
                                value: taxRow.model.rate
                                error: taxRow.model.rateError
                                suffix: "%"
                                inputHints: Qt.ImhFormattedNumbersOnly
                                onEdited: (text) => tax.setRowRate(taxRow.index, text)
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            AppComboBox {
                                Layout.preferredWidth: 260
                                model: ["On the price before tax", "On the price plus the levies"]
                                currentIndex: taxRow.model.basis === "on_base_plus_levies" ? 1 : 0
                                onActivated: (i) => tax.setRowBasis(taxRow.index, i === 1 ? "on_base_plus_levies" : "on_base")
                            }
                            Item { Layout.fillWidth: true }
                            AppButton { text: " ↑ "; flat: true; enabled: !taxRow.model.first; onClicked: tax.moveUp(taxRow.index) }
                            AppButton { text: " ↓ "; flat: true; enabled: !taxRow.model.last; onClicked: tax.moveDown(taxRow.index) }
                            AppButton { text: " Remove "; flat: true; onClicked: tax.removeRow(taxRow.index) }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: taxRow.model.basisHint
                            color: Theme.mutedText
                            font.pixelSize: Theme.fontSmall
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
            RowLayout {
                spacing: 12
                AppButton { text: " Add a tax "; enabled: tax.canAdd; onClicked: tax.addRow() }
                Label { visible: !tax.canAdd; text: tax.limitLine; color: Theme.mutedText }
            }
            Label {
                Layout.fillWidth: true
                text: "Removing a tax stops it being charged from now on. Sales that already carried it keep it, so your past receipts and returns do not change."
                color: Theme.mutedText
                font.pixelSize: Theme.fontSmall
                wrapMode: Text.WordWrap
            }
            AppButton {
                text: tax.saveLabel
                highlighted: true
                enabled: tax.canSave
                onClicked: tax.save()
            }
        }

        SectionCard {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 340
            Layout.fillWidth: screen.width <= 1100
            visible: tax.showPreview
            title: tax.previewTitle
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 8
                visible: tax.previewBase !== ""
                Label { Layout.fillWidth: true; text: "Price before tax"; color: Theme.text }
                Label { text: tax.previewBase; color: Theme.text; font.bold: true }
                Repeater {
                    model: tax.previewRows
                    delegate: RowLayout {
                        required property string label
                        required property string amount
                        Layout.columnSpan: 2
                        Layout.fillWidth: true
                        Label { Layout.fillWidth: true; text: label; color: Theme.mutedText }
                        Label { text: amount; color: Theme.text }
                    }
                }
                Rectangle { Layout.columnSpan: 2; Layout.fillWidth: true; height: 1; color: Theme.border }
                Label { Layout.fillWidth: true; text: "Tax"; color: Theme.text; font.bold: true }
                Label { text: tax.previewTotal; color: Theme.text; font.bold: true }
            }
            Label {
                Layout.fillWidth: true
                visible: tax.effectiveRateLine !== ""
                text: tax.effectiveRateLine
                color: Theme.accentInk
                font.bold: true
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                visible: tax.previewBase === ""
                text: "Fix the rates to see the preview."
                color: Theme.mutedText
            }
        }
    }
}
