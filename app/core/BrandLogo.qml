import QtQuick
import QtQuick.Controls
import Vendorquill.Core

// The brand logo at the top of the sign-in screens: the service's picture once it
// has loaded, else the program's own mark.
Item {
    id: logo
    property url source
    implicitWidth: 64
    implicitHeight: 64
    Accessible.role: Accessible.Graphic
    Accessible.name: "Vendorquill"

    Image {
        id: picture
        anchors.fill: parent
        source: logo.source
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        visible: status === Image.Ready
    }

    Rectangle {
        anchors.fill: parent
        visible: !picture.visible
        radius: width * 0.22
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#14a394" }
            GradientStop { position: 1.0; color: Theme.accent }
        }
        Label {
            anchors.centerIn: parent
            text: "V"
            color: "white"
            font.pixelSize: parent.height * 0.56
            font.bold: true
        }
    }
}
