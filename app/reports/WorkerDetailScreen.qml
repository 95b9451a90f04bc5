import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Reports

// `app-worker-detail`: one member's figures, takings day by day, items and transactions.
Rectangle {
    id: screen
    color: Theme.background

    WorkerDetailPage { id: worker }
    Component.onCompleted: worker.open(Router.params.cashierId || "")

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 16

            Item { implicitHeight: 4 }
            ColumnLayout {
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 8
                AppButton { text: "← Sales by worker"; flat: true; leftPadding: 0; onClicked: worker.navigate("/reports/workers") }
                RowLayout {
                    spacing: 12
                    Rectangle {
                        implicitWidth: 48
                        implicitHeight: 48
                        radius: 24
                        color: worker.colour
                        Label { anchors.centerIn: parent; text: worker.initials; color: "#ffffff"; font.bold: true; font.pixelSize: 18 }
                    }
                    ColumnLayout {
                        spacing: 2
                        Label { text: worker.name; font.pixelSize: Theme.fontHeading; font.bold: true; color: Theme.text }
                        Label { visible: worker.role !== ""; text: worker.role; color: Theme.mutedText }
                    }
                }
            }
            PeriodPicker { page: worker; Layout.leftMargin: 24 }

            Label {
                Layout.leftMargin: 24
                visible: worker.loading && !worker.hasSummary
                text: "Fetching this worker's report, please wait..."
                color: Theme.mutedText
            }

            ColumnLayout {
                visible: worker.hasSummary
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                GridLayout {
                    Layout.fillWidth: true
                    columns: screen.width > 900 ? 4 : 2
                    columnSpacing: 12
                    rowSpacing: 12
                    FigureTile { label: worker.salesLabel; value: worker.salesCount }
                    FigureTile { label: "Revenue"; value: worker.revenue; prominent: true }
                    FigureTile { label: "Avg sale"; value: worker.averageSale }
                    FigureTile { visible: worker.bargained !== ""; label: "Bargained off"; value: worker.bargained }
                }

                SectionCard {
                    visible: worker.trend.count > 0
                    title: worker.trendTitle
                    TrendChart { model: worker.trend }
                }

                SectionCard {
                    title: "Items sold"
                    Label { visible: worker.items.count === 0; text: "No sales in this range yet."; color: Theme.mutedText }
                    BarRows { model: worker.items }
                }

                SectionCard {
                    title: worker.transactionsTitle
                    Label { visible: worker.transactionsLoading; text: "Fetching transactions..."; color: Theme.mutedText }
                    Label {
                        visible: !worker.transactionsLoading && worker.transactions.count === 0
                        text: "No transactions in this range."
                        color: Theme.mutedText
                    }
                    Repeater {
                        model: worker.transactions
                        delegate: RowLayout {
                            id: saleRow
                            required property string label
                            required property string detail
                            required property string amount
                            required property double fraction
                            readonly property bool voided: fraction > 0
                            Layout.fillWidth: true
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    spacing: 8
                                    Label { text: saleRow.label; color: Theme.text; font.bold: true; font.strikeout: saleRow.voided }
                                    Label {
                                        visible: saleRow.voided
                                        text: "Voided"
                                        color: Theme.destructive
                                        leftPadding: 8; rightPadding: 8; topPadding: 2; bottomPadding: 2
                                        background: Rectangle { radius: 8; color: "transparent"; border.color: Theme.destructive }
                                    }
                                }
                                Label { text: saleRow.detail; color: Theme.mutedText; elide: Text.ElideRight; Layout.fillWidth: true }
                            }
                            Label { text: saleRow.amount; color: Theme.text; font.bold: true; font.strikeout: saleRow.voided }
                        }
                    }
                    RowLayout {
                        visible: worker.transactionsPageCount > 1
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        AppButton { text: "Previous"; kind: "secondary"; enabled: worker.transactionsPage > 1; onClicked: worker.goToTransactionsPage(worker.transactionsPage - 1) }
                        AppButton { text: "Next"; kind: "secondary"; enabled: worker.transactionsPage < worker.transactionsPageCount; onClicked: worker.goToTransactionsPage(worker.transactionsPage + 1) }
                    }
                }
            }
            Item { implicitHeight: 16 }
        }
    }
}
