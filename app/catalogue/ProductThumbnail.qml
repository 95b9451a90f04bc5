import QtQuick
import QtQuick.Controls

// `app-product-thumbnail`: the product's picture, else its first two letters on a
// colour chosen from its id.
Rectangle {
    id: thumb
    property string imageUrl: ""
    property string letters: ""
    property string colour: "#8b5cf6"
    radius: 8
    color: picture.status === Image.Ready ? "transparent" : colour
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        source: thumb.imageUrl
        fillMode: Image.PreserveAspectCrop
        // Decoded at the size shown: a page of camera photos stays light.
        sourceSize.width: Math.max(1, thumb.width * 2)
        sourceSize.height: Math.max(1, thumb.height * 2)
        asynchronous: true
        visible: status === Image.Ready
    }
    Label {
        anchors.centerIn: parent
        visible: !picture.visible
        text: thumb.letters
        color: "white"
        font.bold: true
        font.pixelSize: Math.max(12, thumb.height * 0.32)
    }
}
