import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Customers

// "Record a payment from them": how much, which day, how they paid, and a note.
SectionCard {
    id: form
    required property CustomersPage page
    title: "Record a payment from them"

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        FormField {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            label: "Amount (GH₵)"
            value: form.page.paymentAmount
            error: form.page.amountError
            placeholder: "0.00"
            inputHints: Qt.ImhFormattedNumbersOnly
            onEdited: (text) => form.page.paymentAmount = text
            onAccepted: form.page.savePayment()
        }
        FormField {
            Layout.preferredWidth: 180
            Layout.alignment: Qt.AlignTop
            label: "Date"
            value: form.page.paymentDate
            error: form.page.dateError
            placeholder: "YYYY-MM-DD"
            maximumLength: 10
            onEdited: (text) => form.page.paymentDate = text
            onAccepted: form.page.savePayment()
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Label {
            text: "Paid by"
            color: Theme.text
            font.bold: true
            font.pixelSize: Theme.fontSmall + 1
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: form.page.paymentMethods
                delegate: AppButton {
                    required property int index
                    required property string modelData
                    text: modelData
                    highlighted: form.page.paymentMethodIndex === index
                    onClicked: form.page.paymentMethodIndex = index
                }
            }
        }
    }
    FormField {
        Layout.fillWidth: true
        label: "Note (optional)"
        value: form.page.paymentNote
        error: form.page.paymentNoteError
        maximumLength: 400
        onEdited: (text) => form.page.paymentNote = text
        onAccepted: form.page.savePayment()
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AppButton { text: "Save"; highlighted: true; onClicked: form.page.savePayment() }
        AppButton { text: "Cancel"; onClicked: form.page.closePayment() }
    }
}
