import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Reports

// `app-day-summary`: the close of day, sent to the owner on WhatsApp or copied.
Rectangle {
    id: screen
    color: Theme.background

    DaySummaryPage { id: day }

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
                spacing: 4
                AppButton { text: "← Reports"; flat: true; leftPadding: 0; onClicked: day.navigate("/reports") }
                Label { text: "Close of day"; font.pixelSize: Theme.fontHeading; font.bold: true; color: Theme.text }
                Label { text: day.subtitle; color: Theme.mutedText }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 8
                AppButton { text: "‹"; round: true; onClicked: day.previousDay() }
                AppTextField {
                    Layout.preferredWidth: 140
                    placeholderText: "Pick a day"
                    text: day.day
                    onEditingFinished: day.pickDay(text)
                }
                AppButton { text: "›"; round: true; enabled: day.canGoNext; onClicked: day.nextDay() }
                Item { Layout.fillWidth: true }
                AppButton { text: "Share on WhatsApp"; highlighted: true; enabled: day.hasDay; onClicked: day.shareOnWhatsApp() }
                AppButton { text: "Copy"; enabled: day.hasDay; onClicked: day.copyMessage() }
            }

            Label {
                Layout.leftMargin: 24
                visible: day.loading && !day.hasDay
                text: "Adding up the day, please wait..."
                color: Theme.mutedText
            }

            ColumnLayout {
                visible: day.hasDay
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                Label { visible: day.quietDay; text: "No sales were recorded on this day."; color: Theme.mutedText }

                GridLayout {
                    Layout.fillWidth: true
                    columns: screen.width > 800 ? 3 : 1
                    columnSpacing: 12
                    rowSpacing: 12
                    FigureTile { label: "Net sales"; value: day.netSales; note: day.salesAndReturns; prominent: true }
                    FigureTile { label: "Transactions"; value: day.transactions; note: day.averageLine }
                    FigureTile { label: "Shifts still open"; value: day.openShifts; note: "Of the shifts started on this day." }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: screen.width > 900 ? 2 : 1
                    columnSpacing: 16
                    rowSpacing: 16
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        title: "How it was paid"
                        BarRows { model: day.payments }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        title: "Returns, voids and discounts"
                        BarRows { model: day.adjustments; showBars: false }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        title: "Top sellers"
                        Label { visible: day.topSellers.count === 0; text: "Nothing was sold on this day."; color: Theme.mutedText }
                        BarRows { model: day.topSellers }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        title: day.lowStockTitle
                        Label { visible: day.lowStock.count === 0; text: "Nothing is at or below its low-stock level."; color: Theme.mutedText }
                        BarRows { model: day.lowStock; showBars: false }
                        Label { visible: day.lowStockMore !== ""; text: day.lowStockMore; color: Theme.mutedText }
                    }
                    SectionCard {
                        Layout.alignment: Qt.AlignTop
                        visible: day.branches.count > 0
                        title: "By branch"
                        BarRows { model: day.branches; showBars: false }
                    }
                }
                Label {
                    text: "Net sales is the day's sales less what returns gave back. A voided sale counts on the day it was voided and is not in the sales."
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
            Item { implicitHeight: 16 }
        }
    }
}
