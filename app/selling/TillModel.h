#pragma once

// The till's screen model: the products offered, the search box, the cart with its
// totals and refusals, payment and customer, completing the sale and the receipt that
// follows. The screen only shows these properties and forwards taps and keys here.

#include "Access.h"
#include "CartView.h"
#include "CheckoutStore.h"
#include "TillProducts.h"

#include <QAbstractListModel>
#include <QObject>
#include <QSet>
#include <QQmlEngine>
#include <QUrl>

#include <functional>

namespace vq {
class AuthStore;
class LocalDatabase;
class Router;
class Toasts;
} // namespace vq

namespace vq::till {

class CartLinesModel;
class ProductGridModel;
class TextRowsModel;
struct SaleActivity;

class TillModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Till)
    QML_SINGLETON

    // Products and search
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QAbstractListModel* products READ productGrid CONSTANT)
    Q_PROPERTY(bool gridAtEnd READ gridAtEnd NOTIFY gridChanged)
    Q_PROPERTY(bool gridEmpty READ gridEmpty NOTIFY gridChanged)
    Q_PROPERTY(QString gridEmptyTitle READ gridEmptyTitle NOTIFY gridChanged)
    Q_PROPERTY(QString gridEmptyText READ gridEmptyText NOTIFY gridChanged)
    Q_PROPERTY(bool canRestock READ canRestock NOTIFY sessionChanged)
    Q_PROPERTY(bool hasFinePointer READ hasFinePointer CONSTANT)

    // Cart
    Q_PROPERTY(QAbstractListModel* lines READ cartLines CONSTANT)
    Q_PROPERTY(QString cartTitle READ cartTitle NOTIFY cartChanged)
    Q_PROPERTY(bool cartEmpty READ cartEmpty NOTIFY cartChanged)
    Q_PROPERTY(QString subtotalText READ subtotalText NOTIFY cartChanged)
    Q_PROPERTY(QString discountText READ discountText NOTIFY cartChanged)
    Q_PROPERTY(bool discountShown READ discountShown NOTIFY cartChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY cartChanged)
    Q_PROPERTY(bool taxActive READ taxActive NOTIFY cartChanged)
    Q_PROPERTY(QAbstractListModel* taxRows READ taxRows CONSTANT)
    Q_PROPERTY(QString includedTaxText READ includedTaxText NOTIFY cartChanged)

    // Discounts and bargains
    Q_PROPERTY(bool allowsDiscounts READ allowsDiscounts NOTIFY cartChanged)
    Q_PROPERTY(bool allowsBargaining READ allowsBargaining NOTIFY cartChanged)
    Q_PROPERTY(QString discountMode READ discountMode NOTIFY cartChanged)
    Q_PROPERTY(QString wholeSaleDiscountPercent READ wholeSaleDiscountPercent NOTIFY cartChanged)
    Q_PROPERTY(QString discountMaximum READ discountMaximum NOTIFY sessionChanged)
    Q_PROPERTY(QString discountRefusal READ discountRefusal NOTIFY cartChanged)
    Q_PROPERTY(QString discountInputProblem READ discountInputProblem NOTIFY cartChanged)
    Q_PROPERTY(QString limitNote READ limitNote NOTIFY cartChanged)
    Q_PROPERTY(QString approvalNote READ approvalNote NOTIFY cartChanged)
    // "Ask a manager": the discounts are beyond the role and nobody approved them yet.
    Q_PROPERTY(bool canAskManager READ canAskManager NOTIFY cartChanged)
    Q_PROPERTY(QStringList discountPercentsToApprove READ discountPercentsToApprove NOTIFY cartChanged)
    Q_PROPERTY(QString businessId READ businessId NOTIFY sessionChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY sessionChanged)
    // A cloud shop's approvals carry a signature the service checks.
    Q_PROPERTY(bool approvalsSigned READ approvalsSigned NOTIFY sessionChanged)
    Q_PROPERTY(QString floorRefusal READ floorRefusal NOTIFY cartChanged)
    Q_PROPERTY(QString stockProblem READ stockProblem NOTIFY cartChanged)
    Q_PROPERTY(QString shiftProblem READ shiftProblem NOTIFY cartChanged)

    // Payment and customer
    Q_PROPERTY(QString paymentMethod READ paymentMethod NOTIFY cartChanged)
    Q_PROPERTY(bool offersCredit READ offersCredit NOTIFY cartChanged)
    Q_PROPERTY(QAbstractListModel* customers READ customers CONSTANT)
    Q_PROPERTY(QString creditCustomerId READ creditCustomerId NOTIFY cartChanged)
    Q_PROPERTY(QString creditCustomerNote READ creditCustomerNote NOTIFY cartChanged)
    Q_PROPERTY(bool addingCustomer READ addingCustomer NOTIFY cartChanged)
    Q_PROPERTY(bool capturesCustomerName READ capturesCustomerName NOTIFY cartChanged)
    Q_PROPERTY(QString customerName READ customerName NOTIFY cartChanged)

    // Completing
    Q_PROPERTY(QString completeLabel READ completeLabel NOTIFY cartChanged)
    Q_PROPERTY(bool canComplete READ canComplete NOTIFY cartChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY cartChanged)

    // The receipt of the last sale
    Q_PROPERTY(bool receiptShowing READ receiptShowing NOTIFY receiptChanged)
    Q_PROPERTY(QString receiptNumber READ receiptNumber NOTIFY receiptChanged)
    Q_PROPERTY(QString receiptTime READ receiptTime NOTIFY receiptChanged)
    Q_PROPERTY(QString receiptTotal READ receiptTotal NOTIFY receiptChanged)
    Q_PROPERTY(QString receiptSubtotal READ receiptSubtotal NOTIFY receiptChanged)
    Q_PROPERTY(QString receiptDiscount READ receiptDiscount NOTIFY receiptChanged)
    Q_PROPERTY(QString receiptPayment READ receiptPayment NOTIFY receiptChanged)
    Q_PROPERTY(QString receiptCustomer READ receiptCustomer NOTIFY receiptChanged)
    Q_PROPERTY(QAbstractListModel* receiptLines READ receiptLines CONSTANT)
    Q_PROPERTY(QAbstractListModel* receiptTaxRows READ receiptTaxRows CONSTANT)
    // The program's receipt view when it is built in (empty: the till's own plain card).
    Q_PROPERTY(QUrl receiptViewUrl READ receiptViewUrl CONSTANT)

public:
    static constexpr int kGridPage = 24;

    struct Services {
        LocalDatabase* database = nullptr;
        AuthStore* auth = nullptr;
        Toasts* toasts = nullptr;
        Router* router = nullptr;
        // Where the device sells: the active branch and whether the user may choose.
        std::function<BranchContext()> branch;
        // Records an approved discount in a local shop's activity log.
        std::function<void(const SaleActivity&)> recordActivity;
        // A shop with more products than this is read on a second connection off the GUI
        // thread: reading 100 000 records takes seconds, a few thousand a few milliseconds.
        qint64 readAtOnceUpTo = 3000;
    };

    // Not default-constructible on purpose: QML must take the program's instance.
    TillModel(Services services, QObject* parent);
    ~TillModel() override;
    static TillModel* create(QQmlEngine*, QJSEngine*);
    static void setInstance(TillModel* model);

    // Reads the products, the open shift and the branch again (after a sync, a business or
    // branch change).
    void reload();
    // The branch context may have moved: reload when it did.
    void branchMayHaveChanged();
    // A shift started or ended: a till that requires one reads the open shift again.
    void openShiftMayHaveChanged();

    const CheckoutStore& store() const { return *m_store; }
    const CartView& view() const { return m_view; }
    const TillProducts& tillProducts() const { return m_products; }
    // The product list is being read off the GUI thread.
    bool productsLoading() const { return m_loading; }
    ProductGridModel* grid() const { return m_grid; }
    CartLinesModel* cartLinesModel() const { return m_lines; }

    // --- products and search ---
    QString searchText() const { return m_search; }
    void setSearchText(const QString& text);
    QAbstractListModel* productGrid() const;
    bool gridAtEnd() const;
    bool gridEmpty() const;
    QString gridEmptyTitle() const;
    QString gridEmptyText() const;
    bool canRestock() const;
    bool hasFinePointer() const;

    Q_INVOKABLE void showMoreProducts();
    Q_INVOKABLE void addProduct(const QString& productId);
    // Enter in the search box.
    Q_INVOKABLE void addFromSearch();
    // A camera scan.
    Q_INVOKABLE void addScanned(const QString& code);
    Q_INVOKABLE void recordRestock(const QString& productId);

    // --- keyboard and scanner ---
    // A printable character typed outside any box: it goes to the search box (and takes a
    // showing receipt away, starting the next sale).
    Q_INVOKABLE void typedOutsideBox(const QString& character);
    // Enter pressed outside any box.
    Q_INVOKABLE void enterOutsideBox();

    // --- cart ---
    QAbstractListModel* cartLines() const;
    QString cartTitle() const;
    bool cartEmpty() const { return m_store->state().lines.isEmpty(); }
    QString subtotalText() const;
    QString discountText() const;
    // The Discount row shows only when discounts are allowed and the cart has one: never
    // a "−₵0.00" that reads like money taken off.
    bool discountShown() const;
    QString totalText() const;
    bool taxActive() const { return m_view.taxActive; }
    QAbstractListModel* taxRows() const;
    QString includedTaxText() const;

    Q_INVOKABLE void increase(const QString& productId);
    Q_INVOKABLE void decrease(const QString& productId);
    Q_INVOKABLE void remove(const QString& productId);
    Q_INVOKABLE void setLineDiscount(const QString& productId, const QString& percent);
    Q_INVOKABLE void setAgreedPrice(const QString& productId, const QString& price);

    bool allowsDiscounts() const { return m_view.allowsDiscounts; }
    bool allowsBargaining() const { return m_view.allowsBargaining; }
    QString discountMode() const;
    QString wholeSaleDiscountPercent() const { return m_store->state().wholeSaleDiscountPercent; }
    QString discountMaximum() const;
    QString discountRefusal() const { return m_view.discountRefusal.value_or(QString()); }
    QString discountInputProblem() const { return m_view.discountInputProblem.value_or(QString()); }
    QString limitNote() const { return m_view.limitNote; }
    QString approvalNote() const { return m_view.approvalNote; }
    QString floorRefusal() const { return m_view.floorRefusal.value_or(QString()); }
    QString stockProblem() const;
    QString shiftProblem() const { return m_view.shiftProblem.value_or(QString()); }
    bool canAskManager() const;
    QStringList discountPercentsToApprove() const;
    QString businessId() const { return m_businessId; }
    QString userId() const { return m_userId; }
    bool approvalsSigned() const { return m_approvalsSigned; }
    // The manager approval panel's answer: an approval::Approver.
    Q_INVOKABLE void discountApproved(const QVariant& approver);
    Q_INVOKABLE void setDiscountMode(const QString& mode);
    Q_INVOKABLE void setWholeSaleDiscount(const QString& percent);

    // --- payment and customer ---
    QString paymentMethod() const;
    bool offersCredit() const { return m_view.offersCredit; }
    QAbstractListModel* customers() const;
    QString creditCustomerId() const { return m_store->state().creditCustomerId.value_or(QString()); }
    QString creditCustomerNote() const;
    bool addingCustomer() const { return m_addingCustomer; }
    bool capturesCustomerName() const { return m_context.business.captureCustomerName; }
    QString customerName() const { return m_store->state().customerName; }
    Q_INVOKABLE void setPaymentMethod(const QString& method);
    Q_INVOKABLE void setCreditCustomer(const QString& customerId);
    Q_INVOKABLE void setCustomerName(const QString& name);
    // "Add customer" under a credit sale: saves the customer on the device and picks them.
    // True when the customer was saved; the form keeps what was typed otherwise.
    Q_INVOKABLE bool addCustomer(const QString& name, const QString& phone);

    // --- completing ---
    QString completeLabel() const { return m_view.completeLabel; }
    bool canComplete() const { return m_view.canComplete; }
    bool submitting() const { return m_store->state().submitting; }
    Q_INVOKABLE void completeSale();

    // --- receipt ---
    bool receiptShowing() const { return m_store->state().lastCompletedSale.has_value(); }
    QString receiptNumber() const;
    QString receiptTime() const;
    QString receiptTotal() const;
    QString receiptSubtotal() const;
    QString receiptDiscount() const;
    QString receiptPayment() const;
    QString receiptCustomer() const;
    QAbstractListModel* receiptLines() const;
    QAbstractListModel* receiptTaxRows() const;
    QUrl receiptViewUrl() const;
    // "New sale".
    Q_INVOKABLE void newSale();

signals:
    void searchTextChanged();
    void gridChanged();
    void cartChanged();
    void receiptChanged();
    void sessionChanged();
    // The search box should take the keyboard (a character was typed outside it).
    void searchFocusWanted();

private:
    void onSessionChanged();
    void onStoreChanged();
    void recompute();
    void enforceSwitches();
    void refreshProducts(const QStringList& productIds);
    struct ProductsRead;
    void productsRead(int generation, const ProductsRead& read);
    void productsReady();
    bool waitingForProducts() const { return m_loading && m_products.size() == 0; }
    void rebuildGrid();
    void updateReceipt();
    void loadCustomers();
    bool hasOpenShift() const;
    void dismissReceipt();
    void toastError(const QString& text);
    void toastSuccess(const QString& text);
    // Runs what the screen asked for; see runGuarded.
    template <typename Body> void guarded(Body&& body);

    Services m_services;
    CheckoutStore* m_store;
    TillProducts m_products;
    CartContext m_context;
    access::Access m_access;
    bool m_hasAccess = false;
    bool m_approvalsSigned = false;
    QString m_businessId;
    QString m_userId;
    BranchContext m_branch;
    CartView m_view;

    QString m_search;
    QString m_previousSearch; // the text m_grid's visible list answers
    ProductGridModel* m_grid;
    CartLinesModel* m_lines;
    TextRowsModel* m_taxRows;
    TextRowsModel* m_customers;
    TextRowsModel* m_receiptLines;
    TextRowsModel* m_receiptTaxRows;
    QList<QJsonObject> m_customerRecords;
    bool m_addingCustomer = false;

    bool m_recomputing = false;
    bool m_receiptWasShowing = false;
    int m_changeNotes = 0;

    // Reading the products off the GUI thread: which read is the latest, the products
    // written meanwhile (re-read once the list arrives), and what the cashier asked for
    // before there was any list.
    int m_loadGeneration = 0;
    bool m_loading = false;
    QSet<QString> m_changedWhileLoading;
    struct Waiting {
        enum class Kind { Entered, Scanned } kind;
        QString text;
    };
    QList<Waiting> m_waiting;
};

} // namespace vq::till
