import QtQuick
import Vendorquill.Core
import Vendorquill.CustomerScreen

// The till's " Customer screen " button, shown only to a business that shows customers
// what they are buying.
AppButton {
    text: "Customer screen"
    kind: "secondary"
    visible: CustomerScreen.offered
    onClicked: CustomerScreen.open()
}
