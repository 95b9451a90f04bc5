import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vendorquill.Core
import Vendorquill.Selling

// One product on the till's grid. Reads its row's roles; a tap adds it to the cart.
Rectangle {
    id: card
    required property string productId
    required property string name
    required property string price
    required property string initials
    required property string colour
    required property string image
    required property string badge
    required property bool outOfStock
    required property bool low

    radius: 10
    color: Theme.surface
    border.color: tap.containsMouse && !outOfStock ? Theme.accent : Theme.border

    MouseArea {
        id: tap
        anchors.fill: parent
        hoverEnabled: true
        enabled: !card.outOfStock
        cursorShape: card.outOfStock ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: Till.addProduct(card.productId)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        readonly property real faded: card.outOfStock ? 0.45 : 1

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            opacity: parent.faded
            radius: 8
            color: card.colour
            clip: true
            Image {
                id: photo
                anchors.fill: parent
                source: card.image
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                visible: status === Image.Ready
            }
            Label {
                anchors.centerIn: parent
                visible: !photo.visible
                text: card.initials
                color: "#ffffff"
                font.pixelSize: 26
                font.bold: true
            }
        }

        Label {
            Layout.fillWidth: true
            text: card.name
            opacity: parent.faded
            color: Theme.text
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: card.price
                opacity: card.outOfStock ? 0.45 : 1
                color: Theme.text
                font.pixelSize: 15
                font.bold: true
            }
            // An empty shelf: a way to refill it, or who to ask.
            Label {
                visible: card.outOfStock
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: Till.canRestock ? "<a href=\"restock\">Record a restock</a>" : "Ask a manager to restock it."
                color: Theme.mutedText
                linkColor: Theme.accent
                font.pixelSize: 11
                wrapMode: Text.WordWrap
                onLinkActivated: Till.recordRestock(card.productId)
            }
        }
    }

    Rectangle {
        visible: card.badge !== ""
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 14
        radius: 9
        height: 18
        width: badgeText.implicitWidth + 12
        color: card.outOfStock ? Theme.destructive : Theme.warning
        Label {
            id: badgeText
            anchors.centerIn: parent
            text: card.badge
            color: "#ffffff"
            font.pixelSize: 11
            font.bold: true
        }
    }
}
