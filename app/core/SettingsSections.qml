pragma Singleton
import QtQuick
import Vendorquill.Core

// The sections of the owner's settings, in the order of their tabs: the settings page
// lists them as cards and every settings screen shows them as tabs. A section joins when
// this build carries its screen; add new ones here.
QtObject {
    readonly property var all: [
        { title: "Business", detail: "Your shop's name, address and phone, the checkout switches and the logo.", route: "/settings/business", screen: "app-business-settings" },
        { title: "Taxes", detail: "NHIL, GETFund and VAT: whether sales carry tax, the rates and your tax numbers.", route: "/settings/taxes", screen: "app-tax-settings" },
        { title: "Branches", detail: "Open, rename, close and remove the shop's branches.", route: "/settings/branches", screen: "app-branch-settings" },
        { title: "Branding", detail: "The colours and typeface of your header, buttons and receipts.", route: "/settings/branding", screen: "app-branding-settings" },
        { title: "Receipt printer", detail: "The printer, paper width and receipt options of this computer.", route: "/settings/printer", screen: "app-printer-settings" },
        { title: "Backup", detail: "Save this shop to a file, or bring it back from one.", route: "/settings/backup", screen: "app-backup", localOnly: true },
        { title: Auth.localShop ? "Move this shop to the cloud" : "Move this shop to this computer",
          detail: Auth.localShop ? "Keep the shop online, so your staff can sell on other computers."
                                 : "Keep the shop on this computer only.",
          route: "/settings/move", screen: "app-move-shop" },
        { title: "Your account", detail: "Your own name and password.", route: "/settings/account", screen: "app-account-settings" }
    ]
    readonly property var shown: all.filter(s => Router.hasScreen(s.screen) && (!s.localOnly || Auth.localShop))
}
