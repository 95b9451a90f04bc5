import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Reports

// `app-sales-by-worker`: one row per member of the team, those who sold nothing included.
Rectangle {
    id: screen
    color: Theme.background

    SalesByWorkerPage { id: workers }

    readonly property bool wide: width > 800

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
                    AppButton { text: "← Reports"; flat: true; leftPadding: 0; onClicked: workers.navigate("/reports") }
                    Label { text: "Sales by worker"; font.pixelSize: Theme.fontHeading; font.bold: true; color: Theme.text }
                    Label { text: "What each member of the team sold."; color: Theme.mutedText }
                }
                Item { Layout.fillWidth: true }
                AppButton {
                    text: "Export CSV"
                    enabled: workers.hasAnswer && workers.workers.count > 0
                    onClicked: workers.exportCsv()
                }
            }
            PeriodPicker { page: workers; Layout.leftMargin: 24 }

            Label {
                Layout.leftMargin: 24
                visible: workers.loading && !workers.hasAnswer
                text: "Fetching the per-worker report, please wait..."
                color: Theme.mutedText
            }
            Label {
                Layout.leftMargin: 24
                visible: workers.hasAnswer && workers.workers.count === 0
                text: "No sales in this range yet."
                color: Theme.mutedText
            }

            SectionCard {
                visible: workers.workers.count > 0
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                title: "Sales " + workers.periodLabel

                RowLayout {
                    visible: screen.wide
                    Layout.fillWidth: true
                    spacing: 12
                    Label { text: "Worker"; font.bold: true; color: Theme.mutedText; Layout.fillWidth: true }
                    Label { text: "Sales"; font.bold: true; color: Theme.mutedText; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 70 }
                    Label { text: "Total"; font.bold: true; color: Theme.mutedText; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 120 }
                    Label { text: "Avg sale"; font.bold: true; color: Theme.mutedText; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 110 }
                    Label {
                        visible: workers.showBargained
                        text: "Bargained off"; font.bold: true; color: Theme.mutedText
                        horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 120
                    }
                    Item { Layout.preferredWidth: 72 }
                }
                Repeater {
                    model: workers.workers
                    delegate: ColumnLayout {
                        id: workerRow
                        required property string detail
                        required property var cells
                        Layout.fillWidth: true
                        spacing: 6
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.border }
                        RowLayout {
                            visible: screen.wide
                            Layout.fillWidth: true
                            spacing: 12
                            Label { text: workerRow.cells[0]; color: Theme.text; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label { text: workerRow.cells[1]; color: Theme.text; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 70 }
                            Label { text: workerRow.cells[2]; color: Theme.text; font.bold: true; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 120 }
                            Label { text: workerRow.cells[3]; color: Theme.text; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 110 }
                            Label {
                                visible: workers.showBargained
                                text: workerRow.cells[4]; color: Theme.text
                                horizontalAlignment: Text.AlignRight; Layout.preferredWidth: 120
                            }
                            AppButton { text: "View"; kind: "secondary"; onClicked: workers.navigate("/reports/workers/" + workerRow.detail) }
                        }
                        RowLayout {
                            visible: !screen.wide
                            Layout.fillWidth: true
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label { text: workerRow.cells[0]; color: Theme.text; font.bold: true }
                                Label {
                                    text: workerRow.cells[1] + " sales · avg " + workerRow.cells[3]
                                        + (workers.showBargained ? " · Bargained off " + workerRow.cells[4] : "")
                                    color: Theme.mutedText
                                    wrapMode: Text.WordWrap
                                    Layout.fillWidth: true
                                }
                            }
                            Label { text: workerRow.cells[2]; color: Theme.text; font.bold: true }
                            AppButton { text: "View"; kind: "secondary"; onClicked: workers.navigate("/reports/workers/" + workerRow.detail) }
                        }
                    }
                }
            }

            RowLayout {
                visible: workers.workers.count > 0
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 8
                Label { text: workers.pageLabel; color: Theme.mutedText }
                Item { Layout.fillWidth: true }
                AppButton { text: "Previous"; kind: "secondary"; enabled: workers.page > 1; onClicked: workers.goToPage(workers.page - 1) }
                AppButton { text: "Next"; kind: "secondary"; enabled: workers.page < workers.pageCount; onClicked: workers.goToPage(workers.page + 1) }
            }
            Item { implicitHeight: 16 }
        }
    }
}
