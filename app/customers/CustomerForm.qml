import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Customers

// "New customer" or "Edit customer": name, phone and note; the page model checks them.
SectionCard {
    id: form
    required property CustomersPage page
    title: page.formTitle

    FormField {
        Layout.fillWidth: true
        label: "Name"
        value: form.page.formName
        error: form.page.nameError
        maximumLength: 200
        onEdited: (text) => form.page.formName = text
        onAccepted: form.page.saveCustomer()
    }
    FormField {
        Layout.fillWidth: true
        label: "Phone (optional)"
        value: form.page.formPhone
        error: form.page.phoneError
        placeholder: "024 555 1234"
        inputHints: Qt.ImhDialableCharactersOnly
        maximumLength: 40
        onEdited: (text) => form.page.formPhone = text
        onAccepted: form.page.saveCustomer()
    }
    FormField {
        Layout.fillWidth: true
        label: "Note (optional)"
        value: form.page.formNote
        error: form.page.formNoteError
        maximumLength: 400
        onEdited: (text) => form.page.formNote = text
        onAccepted: form.page.saveCustomer()
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AppButton {
            text: form.page.saveLabel
            highlighted: true
            enabled: !form.page.saving
            onClicked: form.page.saveCustomer()
        }
        AppButton { text: "Cancel"; onClicked: form.page.closeForm() }
    }
}
