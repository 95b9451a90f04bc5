import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Receipts

// `app-printer-settings`: this device's receipt printers, how receipts print, the
// paper widths, and the test receipt at the real width of the paper.
Rectangle {
    id: screen
    color: Theme.background

    PrinterSettingsModel { id: printers }
    DevicePickDialog {}

    component Heading: Label {
        Layout.fillWidth: true
        font.pixelSize: 16
        font.bold: true
        color: Theme.text
        wrapMode: Text.WordWrap
    }
    component Explanation: Label {
        Layout.fillWidth: true
        color: Theme.mutedText
        wrapMode: Text.WordWrap
        visible: text !== ""
    }
    // One of a few choices, as a bordered tile with a title and an explanation.
    component ChoiceTile: Rectangle {
        id: tile
        property string title
        property string explanation
        property bool chosen: false
        signal picked()
        Layout.fillWidth: true
        implicitHeight: tileText.implicitHeight + 28
        radius: 10
        color: chosen ? Theme.accentSoft : Theme.surface
        border.color: chosen ? Theme.accent : Theme.border
        border.width: chosen ? 2 : 1
        Accessible.role: Accessible.RadioButton
        Accessible.name: title
        Accessible.checked: chosen
        RowLayout {
            id: tileText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                width: 18; height: 18; radius: 9
                border.color: tile.chosen ? Theme.accent : Theme.mutedText
                border.width: 2
                Rectangle {
                    anchors.centerIn: parent
                    width: 8; height: 8; radius: 4
                    color: Theme.accent
                    visible: tile.chosen
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label { Layout.fillWidth: true; text: tile.title; font.bold: true; color: Theme.text; wrapMode: Text.WordWrap }
                Label {
                    Layout.fillWidth: true
                    text: tile.explanation
                    visible: text !== ""
                    color: Theme.mutedText
                    wrapMode: Text.WordWrap
                }
            }
        }
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: tile.picked() }
    }
    component WidthChoice: RowLayout {
        id: widths
        property int current: 80
        signal picked(int mm)
        spacing: 8
        Repeater {
            model: [58, 80, 112]
            delegate: AppButton {
                required property int modelData
                text: modelData + "mm"
                checkable: true
                checked: widths.current === modelData
                onClicked: widths.picked(modelData)
                kind: checked ? "primary" : "secondary"
                Layout.preferredWidth: 86
            }
        }
    }
    component SwitchRow: RowLayout {
        id: switchRow
        property string title
        property string explanation
        property alias checked: toggle.checked
        property alias switchEnabled: toggle.enabled
        signal toggled(bool on)
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Heading { text: switchRow.title }
            Explanation { text: switchRow.explanation }
        }
        AppSwitch {
            id: toggle
            Layout.alignment: Qt.AlignTop
            Accessible.name: switchRow.title
            onToggled: switchRow.toggled(checked)
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(760, scroller.availableWidth - 48)
            x: (scroller.availableWidth - width) / 2
            spacing: 16

            Item { Layout.preferredHeight: 8 }

            // 1. Heading
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    text: "Receipt printer"
                    font.pixelSize: Theme.fontHeading
                    font.bold: true
                    color: Theme.text
                }
                Explanation { text: "These settings are for this computer only, so set them up on each till." }
            }

            // 2. Printers on this device
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 4
                Heading { text: "Printers on this device" }
                Explanation { text: "Switch on each printer this device uses. With both on, every receipt has a button for each." }
            }

            // 3. Cable printer
            SectionCard {
                SwitchRow {
                    title: "Cable printer"
                    explanation: "A receipt printer connected by a USB cable, or installed in Windows."
                    checked: printers.cableOn
                    switchEnabled: printers.cableSwitchEnabled
                    onToggled: (on) => { printers.setCableOn(on); checked = Qt.binding(() => printers.cableOn) }
                }
                Explanation {
                    text: printers.cableSwitchEnabled ? "" : "Switch the Bluetooth printer on to turn this one off."
                    font.pixelSize: Theme.fontSmall
                }

                // 4. How this computer prints receipts
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    visible: printers.cableOn
                    spacing: 10

                    Heading { text: "How this computer prints receipts" }
                    ChoiceTile {
                        title: "Through this computer's printer"
                        explanation: "For any printer installed in Windows: a receipt printer such as an Epson TM-T20, or an office printer. It prints through the print dialog, which can be set to print straight away."
                        chosen: printers.method === "computer"
                        onPicked: printers.setMethod("computer")
                    }
                    ChoiceTile {
                        title: "Straight to a USB receipt printer"
                        explanation: "A thermal receipt printer plugged in by USB, in Chrome or Edge. On Windows, switch the printer to the WinUSB driver with Zadig first. A Mac, a Chromebook or a tablet with the printer plugged in needs nothing. Prints straight away and cuts the paper. The first receipt asks you to pick the printer from a list."
                        chosen: printers.method === "direct"
                        onPicked: printers.setMethod("direct")
                    }

                    // With `direct`: the paper, and the printer the system knows.
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        visible: printers.method === "direct"
                        spacing: 8

                        Heading { text: "Paper width" }
                        Explanation { text: "The width of the paper roll, printed on its box. Most till printers take 80mm." }
                        WidthChoice {
                            current: printers.paperWidth
                            onPicked: (mm) => printers.setPaperWidth(mm)
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 12
                            visible: printers.insideHost
                            spacing: 8
                            Heading { text: "Printer installed in Windows" }
                            Explanation {
                                text: "Pick your receipt printer as Windows names it. Receipts then go straight to it with its own driver, no Zadig needed. Leave it on \"None\" to use a USB printer switched to WinUSB instead."
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                AppComboBox {
                                    id: printerList
                                    Layout.fillWidth: true
                                    Layout.maximumWidth: 420
                                    model: printers.printerChoices
                                    currentIndex: printers.printerIndex
                                    Accessible.name: "Printer installed in Windows"
                                    onActivated: (index) => printers.pickPrinter(index)
                                }
                                AppButton {
                                    text: "Look again"
                                    enabled: !printers.listingPrinters
                                    onClicked: printers.listPrinters()
                                }
                            }
                        }
                    }

                    // With `computer`: how receipts can skip the dialog on this program.
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        visible: printers.method === "computer"
                        spacing: 8
                        Heading { text: "Print without the print dialog" }
                        Explanation {
                            text: "Each receipt opens the print dialog, where you pick your printer and press Print. To print every receipt straight away instead, choose Straight to a USB receipt printer above and pick your receipt printer under Printer installed in Windows."
                        }
                    }
                }
            }

            // 5. Bluetooth printer
            SectionCard {
                SwitchRow {
                    title: "Bluetooth printer"
                    explanation: "A portable receipt printer paired with this phone, tablet or computer. Prints straight away, with no cable."
                    checked: printers.bluetoothOn
                    switchEnabled: printers.bluetoothReachable
                    onToggled: (on) => { printers.setBluetoothOn(on); checked = Qt.binding(() => printers.bluetoothOn) }
                }
                Explanation {
                    text: printers.bluetoothReachable ? "" : "This browser cannot reach Bluetooth printers. Open Vendorquill in Chrome or Edge on an Android phone or tablet, a Windows computer or a Mac."
                }

                // 6. The paired printer and its paper
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    visible: printers.bluetoothOn
                    spacing: 8

                    Heading { text: "Printer" }
                    Label {
                        Layout.fillWidth: true
                        text: printers.pairedName !== "" ? printers.pairedName : "None paired yet. Switch the printer on, then pair it. The first Bluetooth receipt also asks you to pick one."
                        color: printers.pairedName !== "" ? Theme.text : Theme.mutedText
                        font.bold: printers.pairedName !== ""
                        wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 8
                        AppButton {
                            text: printers.pairLabel
                            enabled: !printers.pairing
                            onClicked: printers.pair()
                        }
                        AppButton {
                            text: "Forget"
                            visible: printers.canForget
                            onClicked: printers.forget()
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: printers.offersOlderKind
                        text: "Printer not in the list? It may be an older kind. Pair it in this computer's Bluetooth settings first, then <a href=\"serial\">connect it here</a>."
                        textFormat: Text.StyledText
                        linkColor: Theme.accent
                        color: Theme.mutedText
                        wrapMode: Text.WordWrap
                        onLinkActivated: printers.pairOlderKind()
                    }

                    Heading { Layout.topMargin: 8; text: "Paper width" }
                    Explanation { text: "Most Bluetooth printers take 58mm, printed on the roll's box." }
                    WidthChoice {
                        current: printers.bluetoothPaperWidth
                        onPicked: (mm) => printers.setBluetoothPaperWidth(mm)
                    }
                }
            }

            // 7. Test receipt
            SectionCard {
                Heading { text: "Test receipt" }
                Explanation { text: printers.testExplanation }
                ReceiptView {
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.max(implicitWidth, 420)
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredHeight: implicitHeight
                    Layout.topMargin: 8
                    source: "test"
                    pickDialogs: false
                }
            }

            Item { Layout.preferredHeight: 24 }
        }
    }
}
