import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Reports
import Vendorquill.Staff

// `app-activity-log`: who did what that matters, with the period, person and kind filters.
// A table on wide screens, cards on narrow ones; the page model holds every rule.
Rectangle {
    id: screen
    color: Theme.background
    readonly property bool narrow: width < 760

    ActivityLogPage { id: log }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 14

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 4
                Label {
                    text: "Activity"
                    font.pixelSize: Theme.fontHeading
                    font.family: Theme.displayFont
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    text: log.headline
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                }
            }

            PeriodPicker { page: log; Layout.leftMargin: 24 }

            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 12
                ColumnLayout {
                    spacing: 4
                    Label { text: "Who"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    AppComboBox {
                        implicitWidth: 220
                        model: log.people
                        currentIndex: log.personIndex
                        onActivated: (i) => log.personIndex = i
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Label { text: "What"; font.bold: true; color: Theme.text; font.pixelSize: Theme.fontSmall + 1 }
                    AppComboBox {
                        implicitWidth: 240
                        model: log.kinds
                        currentIndex: log.kindIndex
                        onActivated: (i) => log.kindIndex = i
                    }
                }
                AppSwitch {
                    height: 62
                    text: "Only what was outside someone's role"
                    checked: log.flaggedOnly
                    onToggled: log.flaggedOnly = checked
                }
            }

            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                visible: log.note !== ""
                text: log.note
                color: Theme.warning
                wrapMode: Text.WordWrap
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                implicitHeight: listColumn.implicitHeight
                radius: 12
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    id: listColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0

                    RowLayout {
                        visible: !screen.narrow
                        Layout.fillWidth: true
                        Layout.margins: 14
                        spacing: 12
                        Label { Layout.preferredWidth: 150; text: "When"; color: Theme.mutedText; font.bold: true; font.pixelSize: Theme.fontSmall }
                        Label { Layout.preferredWidth: 170; text: "Who"; color: Theme.mutedText; font.bold: true; font.pixelSize: Theme.fontSmall }
                        Label { Layout.fillWidth: true; text: "What"; color: Theme.mutedText; font.bold: true; font.pixelSize: Theme.fontSmall }
                        Item { Layout.preferredWidth: 130 }
                    }

                    Label {
                        visible: log.message !== ""
                        Layout.fillWidth: true
                        Layout.margins: 14
                        text: log.message
                        color: log.errorText !== "" ? Theme.destructive : Theme.mutedText
                        wrapMode: Text.WordWrap
                    }

                    Repeater {
                        model: log.message === "" ? log.entries : null
                        delegate: Rectangle {
                            id: entry
                            required property int index
                            required property string when
                            required property string actor
                            required property string approved
                            required property string summary
                            required property string kind
                            required property bool flagged
                            required property string meta
                            Layout.fillWidth: true
                            implicitHeight: (screen.narrow ? card.implicitHeight : tableRow.implicitHeight) + 20
                            color: index % 2 === 0 ? Theme.surface : Theme.background

                            RowLayout {
                                id: tableRow
                                visible: !screen.narrow
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 14
                                anchors.rightMargin: 14
                                spacing: 12
                                Label { Layout.preferredWidth: 150; Layout.alignment: Qt.AlignTop; text: entry.when; color: Theme.mutedText }
                                ColumnLayout {
                                    Layout.preferredWidth: 170
                                    Layout.alignment: Qt.AlignTop
                                    spacing: 2
                                    Label { Layout.fillWidth: true; text: entry.actor; color: Theme.text; font.bold: true; elide: Text.ElideRight }
                                    Label { Layout.fillWidth: true; visible: entry.approved !== ""; text: entry.approved; color: Theme.mutedText; font.pixelSize: Theme.fontSmall; elide: Text.ElideRight }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 400
                                    Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                                    spacing: 2
                                    Label { Layout.fillWidth: true; text: entry.summary; color: Theme.text; wrapMode: Text.WordWrap; horizontalAlignment: Text.AlignLeft }
                                    Label { Layout.alignment: Qt.AlignLeft; text: entry.kind; color: Theme.accentInk; font.pixelSize: Theme.fontSmall }
                                }
                                Item {
                                    Layout.preferredWidth: 130
                                    implicitHeight: badge.implicitHeight
                                    FlagBadge { id: badge; visible: entry.flagged }
                                }
                            }

                            ColumnLayout {
                                id: card
                                visible: screen.narrow
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 14
                                anchors.rightMargin: 14
                                spacing: 4
                                RowLayout {
                                    Layout.fillWidth: true
                                    Label { Layout.fillWidth: true; text: entry.actor; color: Theme.text; font.bold: true; elide: Text.ElideRight }
                                    FlagBadge { visible: entry.flagged }
                                }
                                Label { Layout.fillWidth: true; text: entry.summary; color: Theme.text; wrapMode: Text.WordWrap }
                                Label { Layout.fillWidth: true; text: entry.meta; color: Theme.mutedText; font.pixelSize: Theme.fontSmall; wrapMode: Text.WordWrap }
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.leftMargin: 24
                Layout.bottomMargin: 24
                visible: log.pageCount > 1
                spacing: 8
                AppButton { text: "Previous"; enabled: log.page > 1; onClicked: log.previousPage() }
                Label { text: log.pageLabel; color: Theme.mutedText }
                AppButton { text: "Next"; enabled: log.page < log.pageCount; onClicked: log.nextPage() }
            }
        }
    }
}
