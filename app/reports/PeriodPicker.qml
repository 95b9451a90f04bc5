import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core

// `app-report-period-picker`: Today, This week, This month or Custom, for any report page.
ColumnLayout {
    id: picker
    required property var page
    spacing: 6

    RowLayout {
        spacing: 0
        Repeater {
            model: picker.page.rangeLabels
            delegate: AppButton {
                required property int index
                required property string modelData
                text: modelData
                kind: picker.page.rangeIndex === index ? "primary" : "secondary"
                onClicked: picker.page.chooseRange(index)
            }
        }
    }
    RowLayout {
        visible: picker.page.rangeIndex === 3
        spacing: 8
        Label { text: "From"; color: Theme.mutedText }
        AppTextField {
            id: fromField
            Layout.preferredWidth: 130
            placeholderText: "Start date"
            text: picker.page.customFrom
            onEditingFinished: picker.page.setCustomRange(text, toField.text)
        }
        Label { text: "To"; color: Theme.mutedText }
        AppTextField {
            id: toField
            Layout.preferredWidth: 130
            placeholderText: "End date"
            text: picker.page.customTo
            onEditingFinished: picker.page.setCustomRange(fromField.text, text)
        }
        Label { text: picker.page.customHint; color: Theme.mutedText; font.pixelSize: Theme.fontSmall }
    }
    Label {
        visible: picker.page.rangeIndex === 3 && picker.page.customMessage !== ""
        text: picker.page.customMessage
        color: Theme.destructive
        font.pixelSize: Theme.fontSmall
    }
}
