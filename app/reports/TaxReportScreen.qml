import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Reports

// `app-tax-report`: what the shop collected in VAT and levies, ready for a return.
Rectangle {
    id: screen
    color: Theme.background

    TaxReportPage { id: tax }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 16

            Item { implicitHeight: 4 }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                ColumnLayout {
                    spacing: 4
                    AppButton { text: "← Reports"; flat: true; leftPadding: 0; onClicked: tax.navigate("/reports") }
                    Label { text: "Tax report"; font.pixelSize: Theme.fontHeading; font.bold: true; color: Theme.text }
                    Label { text: "What you collected in VAT and levies, for your returns."; color: Theme.mutedText }
                }
                Item { Layout.fillWidth: true }
                AppButton { text: "Export CSV"; enabled: tax.hasReport; onClicked: tax.exportCsv() }
            }
            PeriodPicker { page: tax; Layout.leftMargin: 24 }

            Label {
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.fillWidth: true
                visible: tax.taxOff
                wrapMode: Text.WordWrap
                text: "Tax is switched off for this shop, so nothing has been charged. Turn it on in Settings, Taxes if you are registered for VAT."
                color: Theme.warning
            }
            Label {
                Layout.leftMargin: 24
                visible: tax.loading && !tax.hasReport
                text: "Fetching your tax report, please wait..."
                color: Theme.mutedText
            }

            ColumnLayout {
                visible: tax.hasReport
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                GridLayout {
                    Layout.fillWidth: true
                    columns: screen.width > 900 ? 4 : 2
                    columnSpacing: 12
                    rowSpacing: 12
                    FigureTile { label: tax.taxableLabel; value: tax.taxable }
                    FigureTile { label: "Exempt sales"; value: tax.exempt }
                    FigureTile { label: "Amount before tax"; value: tax.base }
                    FigureTile { label: "Tax collected"; value: tax.taxTotal; prominent: true }
                }
                Label {
                    visible: tax.untaxedNote !== ""
                    text: tax.untaxedNote
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }

                SectionCard {
                    title: tax.breakdownTitle
                    Label { visible: tax.breakdown.count === 0; text: "No tax was charged in this period."; color: Theme.mutedText }
                    BarRows { model: tax.breakdown; showBars: false }
                    RowLayout {
                        Layout.fillWidth: true
                        Label { text: "Total tax"; font.bold: true; color: Theme.text; Layout.fillWidth: true }
                        Label { text: tax.taxTotal; font.bold: true; color: Theme.text }
                    }
                    Label {
                        text: "Each sale keeps the rates it was rung up at, so changing a rate today never changes a past period."
                        color: Theme.mutedText
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }

                SectionCard {
                    title: "Day by day"
                    Label { visible: tax.days.count === 0; text: "No sales in this period."; color: Theme.mutedText }
                    GridLayout {
                        visible: tax.days.count > 0
                        Layout.fillWidth: true
                        columns: tax.columns.length
                        columnSpacing: 16
                        rowSpacing: 8
                        Repeater {
                            model: tax.columns
                            delegate: Label {
                                required property int index
                                required property string modelData
                                text: modelData
                                font.bold: true
                                color: Theme.mutedText
                                horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
                                Layout.fillWidth: index === 0
                            }
                        }
                        Repeater {
                            model: tax.days
                            delegate: Repeater {
                                id: cellsOfDay
                                required property var cells
                                model: cells
                                delegate: Label {
                                    required property int index
                                    required property string modelData
                                    text: modelData
                                    color: Theme.text
                                    horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
                                    Layout.fillWidth: index === 0
                                }
                            }
                        }
                    }
                }
            }
            Item { implicitHeight: 16 }
        }
    }
}
