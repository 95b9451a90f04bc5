import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Reports

// `app-reports-dashboard`: the period at a glance (the takings, their trend, how they were
// paid and what sold best) before the figures and the way to every other report.
Rectangle {
    id: screen
    color: Theme.background

    ReportsDashboardPage { id: reports }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 16

            Item { implicitHeight: 8 }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Label { text: "Reports"; font.pixelSize: Theme.fontHeading; font.bold: true; color: Theme.text }
                Item { Layout.fillWidth: true }
                PeriodPicker { page: reports }
            }

            Label {
                Layout.leftMargin: 24
                visible: reports.loading && !reports.hasSummary
                text: "Fetching your reports, please wait..."
                color: Theme.mutedText
            }
            Label {
                Layout.leftMargin: 24
                visible: reports.errorText !== "" && !reports.hasSummary
                text: reports.errorText
                color: Theme.destructive
            }

            ColumnLayout {
                visible: reports.hasSummary
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                Label {
                    text: reports.glance
                    font.pixelSize: Theme.fontTitle
                    color: Theme.text
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: screen.width > 900 ? 4 : 2
                    columnSpacing: 12
                    rowSpacing: 12
                    FigureTile { label: reports.salesLabel; value: reports.revenue; prominent: true }
                    FigureTile { label: "Transactions"; value: reports.transactions }
                    FigureTile { label: "Average sale"; value: reports.averageSale }
                    FigureTile { label: "Stock valuation"; value: reports.stockValuation }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: screen.width > 900 ? 2 : 1
                    columnSpacing: 16
                    rowSpacing: 16

                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        title: "Sales trend"
                        visible: reports.trend.count > 0
                        TrendChart { model: reports.trend }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        title: "How it was paid"
                        BarRows { model: reports.payments }
                        Label {
                            visible: reports.bargained !== ""
                            text: "Bargained off: " + reports.bargained
                            color: Theme.mutedText
                        }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        title: reports.topTitle
                        Label {
                            visible: reports.topItems.count === 0
                            text: "No sales in this range yet."
                            color: Theme.mutedText
                        }
                        BarRows { model: reports.topItems }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        title: "More reports"
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            AppButton { text: "View per-worker report →"; flat: true; onClicked: reports.navigate("/reports/workers") }
                            AppButton { text: "View shifts →"; flat: true; onClicked: reports.navigate("/reports/shifts") }
                            AppButton { visible: reports.showDaySummary; text: "Close of day →"; flat: true; onClicked: reports.navigate("/reports/day-summary") }
                            AppButton { visible: reports.showTax; text: "View tax report →"; flat: true; onClicked: reports.navigate("/reports/tax") }
                        }
                        Label {
                            visible: reports.showCustomers
                            text: "Who has bought on credit, and what each one still owes you."
                            color: Theme.mutedText
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                        AppButton { visible: reports.showCustomers; text: "Customers →"; flat: true; onClicked: reports.navigate("/customers") }
                    }
                }
            }
            Item { implicitHeight: 16 }
        }
    }
}
