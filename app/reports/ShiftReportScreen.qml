import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Reports

// `app-shift-report`: what each shift took, so the drawer can be counted against the cash;
// and one shift's page with its drawer figures and its sales.
Rectangle {
    id: screen
    color: Theme.background

    ShiftReportPage { id: shifts }

    readonly property bool wide: width > 900
    readonly property var columnWidths: [0, 80, 60, 100, 100, 100, 100, 110, 70]

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 16

            Item { implicitHeight: 4 }

            // The list of shifts.
            ColumnLayout {
                visible: shifts.openShiftId === ""
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                ColumnLayout {
                    spacing: 4
                    AppButton { text: "← Reports"; flat: true; leftPadding: 0; onClicked: shifts.navigate("/reports") }
                    Label { text: "Shifts"; font.pixelSize: Theme.fontHeading; font.bold: true; color: Theme.text }
                    Label { text: "What each shift took, so you can count the drawer against the cash."; color: Theme.mutedText }
                }
                PeriodPicker { page: shifts }

                Label {
                    visible: shifts.loading && !shifts.hasAnswer
                    text: "Fetching shifts, please wait..."
                    color: Theme.mutedText
                }
                Label {
                    visible: shifts.hasAnswer && shifts.shifts.count === 0
                    text: "No shifts were started in this range."
                    color: Theme.mutedText
                }

                SectionCard {
                    visible: shifts.shifts.count > 0
                    title: "Shifts started " + shifts.periodLabel

                    // Wide: a table; narrow: one card per shift.
                    RowLayout {
                        visible: screen.wide
                        Layout.fillWidth: true
                        spacing: 12
                        Repeater {
                            model: ["Worker", "Length", "Sales", "Cash", "MoMo", "Card", "Credit", "Total", ""]
                            delegate: Label {
                                required property int index
                                required property string modelData
                                text: modelData
                                font.bold: true
                                color: Theme.mutedText
                                horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignRight
                                Layout.fillWidth: index === 0
                                Layout.preferredWidth: screen.columnWidths[index]
                            }
                        }
                    }
                    Repeater {
                        model: shifts.shifts
                        delegate: ColumnLayout {
                            id: shiftRow
                            required property string label
                            required property string detail
                            required property string amount
                            required property double fraction
                            required property var cells
                            readonly property bool open: fraction > 0
                            Layout.fillWidth: true
                            spacing: 4

                            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.border }
                            RowLayout {
                                visible: screen.wide
                                Layout.fillWidth: true
                                spacing: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label { text: shiftRow.cells[0]; color: Theme.text; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                                    Label { text: shiftRow.cells[1]; color: Theme.mutedText; elide: Text.ElideRight; Layout.fillWidth: true }
                                }
                                Item {
                                    Layout.preferredWidth: screen.columnWidths[1]
                                    implicitHeight: lengthLabel.implicitHeight
                                    Label {
                                        id: lengthLabel
                                        anchors.right: parent.right
                                        text: shiftRow.cells[2]
                                        color: shiftRow.open ? Theme.accentText : Theme.text
                                        padding: shiftRow.open ? 4 : 0
                                        leftPadding: shiftRow.open ? 8 : 0
                                        rightPadding: shiftRow.open ? 8 : 0
                                        background: Rectangle { visible: shiftRow.open; radius: 8; color: Theme.accent }
                                    }
                                }
                                Repeater {
                                    model: [3, 4, 5, 6, 7, 8]
                                    delegate: Label {
                                        required property int modelData
                                        text: shiftRow.cells[modelData]
                                        color: Theme.text
                                        font.bold: modelData === 8
                                        horizontalAlignment: Text.AlignRight
                                        Layout.preferredWidth: screen.columnWidths[modelData - 1]
                                    }
                                }
                                AppButton {
                                    text: "View"
                                    kind: "secondary"
                                    Layout.preferredWidth: screen.columnWidths[8]
                                    onClicked: shifts.openShift(shiftRow.label)
                                }
                            }
                            RowLayout {
                                visible: !screen.wide
                                Layout.fillWidth: true
                                spacing: 8
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    RowLayout {
                                        spacing: 8
                                        Label { text: shiftRow.cells[0]; color: Theme.text; font.bold: true }
                                        Label {
                                            visible: shiftRow.open
                                            text: "Open"
                                            color: Theme.accentText
                                            leftPadding: 8; rightPadding: 8; topPadding: 2; bottomPadding: 2
                                            background: Rectangle { radius: 8; color: Theme.accent }
                                        }
                                    }
                                    Label { text: shiftRow.detail; color: Theme.mutedText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                                    Label {
                                        text: "Cash " + shiftRow.cells[4] + " · MoMo " + shiftRow.cells[5] + " · Card " + shiftRow.cells[6]
                                            + (shiftRow.cells[7] !== "₵0.00" ? " · Credit " + shiftRow.cells[7] : "")
                                        color: Theme.mutedText
                                        wrapMode: Text.WordWrap
                                        Layout.fillWidth: true
                                    }
                                }
                                Label { text: shiftRow.amount; color: Theme.text; font.bold: true }
                                AppButton { text: "View"; kind: "secondary"; onClicked: shifts.openShift(shiftRow.label) }
                            }
                        }
                    }
                }

                Label {
                    visible: shifts.withoutShiftNote !== ""
                    text: shifts.withoutShiftNote
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }

                RowLayout {
                    visible: shifts.shifts.count > 0
                    Layout.fillWidth: true
                    spacing: 8
                    Label { text: shifts.pageLabel; color: Theme.mutedText }
                    Item { Layout.fillWidth: true }
                    AppButton { text: "Previous"; kind: "secondary"; enabled: shifts.page > 1; onClicked: shifts.goToPage(shifts.page - 1) }
                    AppButton { text: "Next"; kind: "secondary"; enabled: shifts.page < shifts.pageCount; onClicked: shifts.goToPage(shifts.page + 1) }
                }
            }

            // One shift.
            ColumnLayout {
                visible: shifts.openShiftId !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 16

                ColumnLayout {
                    spacing: 4
                    AppButton { text: "← Shifts"; flat: true; leftPadding: 0; onClicked: shifts.backToShifts() }
                    RowLayout {
                        spacing: 8
                        Label { text: shifts.shiftName; font.pixelSize: Theme.fontHeading; font.bold: true; color: Theme.text }
                        Label {
                            visible: shifts.shiftIsOpen
                            text: "Open"
                            color: Theme.accentText
                            leftPadding: 8; rightPadding: 8; topPadding: 2; bottomPadding: 2
                            background: Rectangle { radius: 8; color: Theme.accent }
                        }
                    }
                    Label { text: shifts.shiftWhen; color: Theme.mutedText }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: screen.wide ? 3 : 2
                    columnSpacing: 12
                    rowSpacing: 12
                    Repeater {
                        model: shifts.shiftFigures
                        delegate: FigureTile {
                            required property var model
                            label: model.label
                            value: model.amount
                            prominent: model.label === "Drawer should hold"
                        }
                    }
                }
                Label {
                    text: shifts.drawerNote
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                Label {
                    visible: shifts.creditNote !== ""
                    text: shifts.creditNote
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }

                SectionCard {
                    title: "Sales during this shift"
                    Label { visible: shifts.shiftSalesLoading; text: "Fetching this shift's sales..."; color: Theme.mutedText }
                    Label {
                        visible: !shifts.shiftSalesLoading && shifts.shiftSales.count === 0
                        text: "No sales during this shift."
                        color: Theme.mutedText
                    }
                    Repeater {
                        model: shifts.shiftSales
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
                        visible: shifts.shiftSalesPageCount > 1
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        AppButton { text: "Previous"; kind: "secondary"; enabled: shifts.shiftSalesPage > 1; onClicked: shifts.goToShiftSalesPage(shifts.shiftSalesPage - 1) }
                        AppButton { text: "Next"; kind: "secondary"; enabled: shifts.shiftSalesPage < shifts.shiftSalesPageCount; onClicked: shifts.goToShiftSalesPage(shifts.shiftSalesPage + 1) }
                    }
                }
            }
            Item { implicitHeight: 16 }
        }
    }
}
