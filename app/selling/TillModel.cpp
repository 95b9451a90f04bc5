/*
 * Runs the till screen. It keeps a CheckoutStore cart, a product list read from the local database
 * for the signed-in business and branch, and the list models the QML view reads. A session change
 * sets access and business rules, empties a cart filled in another shop and reads the products
 * again; a large list is read on a worker thread and tagged with a generation number. Scans and
 * Enter presses made while that read runs are queued and replayed when it lands. Each store change
 * runs recompute, which applies switched-off rules, derives totals and stock, fills the line, tax
 * and receipt models and emits the signals. Product change notes from elsewhere on the device are
 * handled from the event loop and refresh or reload the list.
 */
#include "TillModel.h"

#include "Access.h"
#include "AuthStore.h"
#include "CustomerBook.h"
#include "DateTime.h"
#include "DeviceRecords.h"
#include "LocalDatabase.h"
#include "Money.h"
#include "Router.h"
#include "SaleCompletion.h"
#include "ScreenSlot.h"
#include "TillData.h"
#include "TillListModels.h"
#include "Toasts.h"
#include "UserError.h"

#include <QFile>
#include <QInputDevice>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>

namespace vq::till {

// Category for every warning this file logs.
Q_LOGGING_CATEGORY(lcTill, "vq.selling.till")

namespace {

    // Object handed to QML by create. setInstance sets it, and the destructor clears it only while
    // it still points at the object being destroyed.
    TillModel* s_instance = nullptr;

    // Re-reading more products than this one by one would hold the till.
    constexpr qsizetype kRefreshAtOnceUpTo = 300;

    // A price as the agreed-price box shows it: plain digits, no currency.
    QString plainMoney(const Decimal& amount)
    {
        // Two fixed places, so an agreed price of 12.5 shows as "12.50" in the box.
        return amount.toFixed(2);
    }

    // The one sentence every guarded action passes to runGuarded.
    const QString kTillFault = QStringLiteral("That did not work. The cart is kept as it was; try again.");

} // namespace

// Each user-facing slot below sends its body through here, so all of them share the toast service
// and the same fault sentence.
template <typename Body> void TillModel::guarded(Body&& body)
{
    runGuarded(m_services.toasts, kTillFault, std::forward<Body>(body));
}

// Every child model is parented to this object, so Qt deletes them together with it. The
// constructor ends by running the session handling once, so a till built while someone is already
// signed in loads that shop's products at once.
TillModel::TillModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_store(new CheckoutStore(this))
    , m_grid(new ProductGridModel(this))
    , m_lines(new CartLinesModel(this))
    , m_taxRows(new TextRowsModel(this))
    , m_customers(new TextRowsModel(this))
    , m_receiptLines(new TextRowsModel(this))
    , m_receiptTaxRows(new TextRowsModel(this))
{
    // Every cart change in the store ends in recompute, via onStoreChanged.
    connect(m_store, &CheckoutStore::changed, this, &TillModel::onStoreChanged);
    connect(m_store, &CheckoutStore::failed, this, &TillModel::toastError);
    // Without an auth service no session is ever seen, so the till stays signed out.
    if (m_services.auth)
        connect(m_services.auth, &AuthStore::changed, this, &TillModel::onSessionChanged);

    // Stock written elsewhere on the device (a sale, an adjustment, a sync) reaches the
    // till's list. The note can come from inside a transaction that may still roll back,
    // so the rows are read once control is back in the event loop.
    m_changeNotes
        = catalogue::ProductChangeNotes::subscribe([this](const QString& businessId, const QStringList& productIds) {
              // m_businessId is read when the note arrives, so a note written for the shop that
              // was just left is dropped.
              if (businessId != m_businessId)
                  return;
              // A zero timer with this object as context runs after the current work returns to
              // the event loop, and not at all once the model is gone. The id list is copied into
              // it.
              QTimer::singleShot(0, this, [this, productIds] {
                  guarded([&] {
                      // An empty id list stands for "anything may have changed", so the whole list
                      // is read again.
                      if (productIds.isEmpty())
                          reload();
                      else
                          refreshProducts(productIds);
                  });
              });
          });
    // Applies the session as it stands now: access, business rules and, through reload, the first
    // product list.
    onSessionChanged();
}

TillModel::~TillModel()
{
    // The subscribed lambda captures this, so it is removed before the members it uses are
    // destroyed.
    catalogue::ProductChangeNotes::unsubscribe(m_changeNotes);
    if (s_instance == this)
        s_instance = nullptr;
}

// QML singleton factory. It returns whatever setInstance stored, and CppOwnership keeps the JS
// engine from deleting the object.
TillModel* TillModel::create(QQmlEngine*, QJSEngine*)
{
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

// Has to run before QML first asks for the singleton, because create only hands back what was
// stored here.
void TillModel::setInstance(TillModel* model)
{
    s_instance = model;
}

// --- session and products ---------------------------------------------------------------

void TillModel::onSessionChanged()
{
    guarded([&] {
        // With no auth service the pointer is null, which counts as signed out below.
        const auto* session = m_services.auth ? &m_services.auth->session() : nullptr;
        const bool signedIn = session && session->has_value();
        const QString businessId = signedIn ? (*session)->businessId() : QString();
        const QString userId = signedIn ? (*session)->userId() : QString();
        m_hasAccess = signedIn;
        m_access = signedIn ? (*session)->effectiveAccess() : access::Access {};
        // When signed out, the context carries a null access pointer, and access::can receives
        // that null.
        m_context.access = m_hasAccess ? &m_access : nullptr;
        m_context.business = signedIn ? BusinessRules::fromBusiness((*session)->business) : BusinessRules {};
        // Set again on every session change; it always points at this model's own product list.
        m_context.products = &m_products;

        // Compared before the members are overwritten, so the store and the product list react
        // only to a real change of shop or user.
        const bool businessChanged = businessId != m_businessId;
        const bool userChanged = userId != m_userId;
        m_businessId = businessId;
        m_userId = userId;
        // Approvals in a local shop are never signed.
        m_approvalsSigned = signedIn && !(*session)->isLocalShop();
        // The store learns of the new user before any product reload or recompute.
        if (userChanged)
            m_store->signedInUserChanged(userId);
        if (businessChanged) {
            // A cart belongs to the shop it was filled in.
            m_store->receiptDismissed();
            // Discounts are cleared only when lines exist; a shop switch with an empty cart leaves
            // the discount fields as they were.
            if (!m_store->state().lines.isEmpty())
                m_store->discountsCleared();
            // Walks a copy, because lineRemoved changes the store's lines while the loop runs.
            for (const CartLine& line : QList<CartLine>(m_store->state().lines))
                m_store->lineRemoved(line.productId);
            // The previous shop's customers are dropped; they are read again when credit is next
            // chosen.
            m_customerRecords.clear();
            m_customers->setRows({});
        }
        if (businessChanged || userChanged)
            reload();
        emit sessionChanged();
        // Runs last, so the derived view uses the new access and business rules.
        recompute();
    });
}

// Result shared by the worker thread and the GUI thread. An empty failure means the products were
// read.
struct TillModel::ProductsRead {
    TillProducts products;
    QString failure;
};

void TillModel::reload()
{
    // Each call takes a new generation, and productsRead ignores any result with an older one. For
    // example, reload 3 starts a worker, then reload 4 starts another; when worker 3 finishes, 3
    // != 4 and its list is discarded.
    const int generation = ++m_loadGeneration;
    m_loading = false;
    // A new read replaces any read in flight, so ids gathered for the old one are dropped.
    m_changedWhileLoading.clear();
    const BranchContext branch = m_services.branch ? m_services.branch() : BranchContext {};
    // Stays 0 when there is no database, no shop or a failed count, so the list is then read in
    // place.
    qint64 count = 0;
    if (m_services.database && !m_businessId.isEmpty()) {
        try {
            count = m_services.database->forBusiness(m_businessId).count(Table::Products);
        } catch (const std::exception& error) {
            qCWarning(lcTill) << "Could not count the products for the till:" << error.what();
        }
    }
    // Small lists are read on this thread straight away. With readAtOnceUpTo at 500 and 120
    // products, no worker starts and productsReady runs before reload returns.
    if (count <= m_services.readAtOnceUpTo) {
        // Emptied first, so a failed load leaves an empty list rather than the previous shop's.
        m_products = TillProducts {};
        m_branch = branch;
        if (m_services.database && !m_businessId.isEmpty()) {
            try {
                m_products.load(*m_services.database, m_businessId, m_branch);
            } catch (const std::exception& error) {
                qCWarning(lcTill) << "Could not read the products for the till:" << error.what();
            }
        }
        productsReady();
        return;
    }

    // The till keeps selling from the list it has until the new one arrives, but only when
    // that list is of this shop and branch: another branch's prices are never charged.
    if (m_products.businessId() != m_businessId || branch != m_branch) {
        m_products = TillProducts {};
        // Clearing it stops rebuildGrid from narrowing to matches that were found in the old list.
        m_previousSearch.clear();
        rebuildGrid();
    }
    m_branch = branch;
    // While this is set, refreshProducts records changed ids for productsRead.
    m_loading = true;
    emit gridChanged();
    // Shared, so the list outlives both the worker lambda and the finished handler, whichever ends
    // last.
    auto read = std::make_shared<ProductsRead>();
    QThread* worker = QThread::create(
        [path = m_services.database->path(), businessId = m_businessId, branch, read] {
            try {
                LocalDatabase::Options options;
                options.checkIntegrity = false; // the program's own connection checked it
                auto opened = LocalDatabase::open(path, options);
                if (!opened) {
                    read->failure = opened.error().detail;
                    return;
                }
                read->products.load(*opened.take(), businessId, branch);
            } catch (const std::exception& error) {
                read->failure = QString::fromUtf8(error.what());
            }
        });
    // finished is emitted from the worker thread. Because this object is the context, the lambda
    // runs on this object's thread, so productsRead only touches members there.
    connect(worker, &QThread::finished, this, [this, generation, read] { productsRead(generation, *read); });
    // The thread object deletes itself once it has finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

void TillModel::productsRead(int generation, const ProductsRead& read)
{
    // A result from an older generation is thrown away whole, failure included.
    if (generation != m_loadGeneration)
        return; // a later read is on its way
    m_loading = false;
    if (read.failure.isEmpty()) {
        // Copies the list the worker read into the till.
        m_products = read.products;
    } else {
        // The second connection failed: the till cannot sell without its list, so it is
        // read here, slowly, rather than not at all.
        qCWarning(lcTill) << "Could not read the products for the till in the background:" << read.failure;
        try {
            // Emptied first, so a failed fallback read leaves an empty list rather than a mix of
            // two lists.
            m_products = TillProducts {};
            m_products.load(*m_services.database, m_businessId, m_branch);
        } catch (const std::exception& error) {
            qCWarning(lcTill) << "Could not read the products for the till:" << error.what();
        }
    }
    // What was written while the list was read may be missing from it.
    const QStringList changed(m_changedWhileLoading.cbegin(), m_changedWhileLoading.cend());
    m_changedWhileLoading.clear();
    if (!changed.isEmpty()) {
        // More than kRefreshAtOnceUpTo changed ids starts a fresh read instead: 301 ids reload,
        // while 300 are re-read one by one. On that path productsReady does not run, so queued
        // scans wait for the next result.
        if (changed.size() > kRefreshAtOnceUpTo) {
            reload();
            return;
        }
        try {
            m_products.refresh(*m_services.database, changed);
        } catch (const std::exception& error) {
            qCWarning(lcTill) << "Could not re-read products for the till:" << error.what();
        }
    }
    productsReady();
}

void TillModel::productsReady()
{
    // Clearing it forces a full search of the new list instead of narrowing from matches found in
    // the old one.
    m_previousSearch.clear();
    rebuildGrid();
    recompute();
    // What was scanned or entered before there was a list is served now, in its order.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting& asked : waiting) {
        // A queued scan is matched by code only. A queued Enter puts the text back in the box and
        // then acts as if Enter were pressed.
        if (asked.kind == Waiting::Kind::Scanned) {
            addScanned(asked.text);
        } else {
            setSearchText(asked.text);
            addFromSearch();
        }
    }
}

// Called when a shift may have opened or closed; recompute reads the open shift again.
void TillModel::openShiftMayHaveChanged()
{
    recompute();
}

bool TillModel::canAskManager() const
{
    // A manager can be asked only when the derived view refused the discount, no approval is
    // recorded yet and the cart has lines.
    return m_view.discountRefusal.has_value() && !m_store->state().discountApproval && !m_store->state().lines.isEmpty();
}

QStringList TillModel::discountPercentsToApprove() const
{
    const CartState& state = m_store->state();
    // Whole-sale mode yields one percent. Per-item mode yields one percent per line, in cart
    // order.
    if (state.discountMode == DiscountMode::WholeSale)
        return { state.wholeSaleDiscountPercent };
    QStringList out;
    for (const CartLine& line : state.lines)
        out << line.discountPercent;
    return out;
}

void TillModel::discountApproved(const QVariant& approver)
{
    guarded([&] {
        // Ignored unless the variant holds an Approver and a user is signed in. The approval is
        // stored together with the current user's id.
        if (!approver.canConvert<Approver>() || m_userId.isEmpty())
            return;
        m_store->discountApproved(approver.value<Approver>(), m_userId);
        recompute();
    });
}

void TillModel::branchMayHaveChanged()
{
    // The list is read again only when the branch function reports a branch other than the one the
    // list was read for.
    if (m_services.branch && m_services.branch() != m_branch)
        reload();
}

void TillModel::refreshProducts(const QStringList& productIds)
{
    // Without a database or a shop there is nothing to re-read, and the ids are not recorded.
    if (!m_services.database || m_businessId.isEmpty())
        return;
    // During a background read, the ids are kept for productsRead. The current list is still
    // refreshed unless there are too many ids or it is empty, so the till sells from current stock
    // meanwhile.
    if (m_loading) {
        // The list on its way may have been read before these writes.
        for (const QString& id : productIds)
            m_changedWhileLoading.insert(id);
        if (productIds.size() > kRefreshAtOnceUpTo || m_products.size() == 0)
            return;
    } else if (productIds.size() > kRefreshAtOnceUpTo && m_products.size() > m_services.readAtOnceUpTo) {
        // A sync pull that wrote thousands of products: reading them one by one here would
        // hold the till, so the whole list is read again off the GUI thread.
        reload();
        return;
    }
    // The size before is compared with the size after to tell whether the refresh added or dropped
    // products.
    const qsizetype before = m_products.size();
    try {
        m_products.refresh(*m_services.database, productIds);
    } catch (const std::exception& error) {
        qCWarning(lcTill) << "Could not re-read products for the till:" << error.what();
    }
    // A size change means the set of products changed, so the grid searches again from scratch.
    // Otherwise refreshShown only updates the visible rows in place.
    if (m_products.size() != before) {
        // A product new to the device may belong in the grid: search afresh.
        m_previousSearch.clear();
        rebuildGrid();
    } else {
        m_grid->refreshShown();
    }
    // Cart lines take the new stock and prices.
    recompute();
}

void TillModel::rebuildGrid()
{
    // Search is trimmed and lower-cased, so "  Cola" and "cola" search alike.
    const QString needle = m_search.trimmed().toLower();
    // Typing only narrows what was found so far, so when every match of the shorter text
    // is known, the next keystroke searches only those.
    std::optional<QList<int>> pool;
    const QString& previous = m_grid->needle();
    // Narrowing applies only when the old and new texts are both non-empty and the new one extends
    // the old. For example, "co" then "cof" searches only what "co" found, and only if the grid
    // knows every match of "co". An empty m_previousSearch, as left after a new list, turns this
    // off.
    if (!needle.isEmpty() && !previous.isEmpty() && !m_previousSearch.isEmpty() && needle.startsWith(previous)) {
        if (m_grid->complete())
            pool = m_grid->found();
    }
    m_previousSearch = needle;
    // The grid gets the product list, the text, the optional narrowed pool and one page size.
    m_grid->reset(&m_products, needle, std::move(pool), kGridPage);
    emit gridChanged();
}

void TillModel::setSearchText(const QString& text)
{
    guarded([&] {
        // The same text emits nothing and starts no search.
        if (text == m_search)
            return;
        m_search = text;
        emit searchTextChanged();
        rebuildGrid();
    });
}

QAbstractListModel* TillModel::productGrid() const
{
    return m_grid;
}

bool TillModel::gridAtEnd() const
{
    // Asks the grid for one row more than it shows. If it can find no more, the grid is at its
    // end: with 40 shown, ensure(41) returning 40 means at end.
    return m_grid->ensure(m_grid->shownCount() + 1) <= m_grid->shownCount();
}

bool TillModel::gridEmpty() const
{
    // Empty when not even one matching product can be found.
    return m_grid->ensure(1) == 0;
}

QString TillModel::gridEmptyTitle() const
{
    // While products are loading, the empty grid says so instead of claiming the shop has no
    // products.
    if (waitingForProducts())
        return QStringLiteral("Loading products…");
    return m_search.trimmed().isEmpty() ? QStringLiteral("No products yet")
                                        : QStringLiteral("No product matches that search");
}

QString TillModel::gridEmptyText() const
{
    if (waitingForProducts())
        return QStringLiteral("Scan or type as usual: what you ask for is added once they are ready.");
    return m_search.trimmed().isEmpty() ? QStringLiteral("Add a product before you can sell anything.")
                                        : QStringLiteral("Check the spelling, or scan the barcode instead.");
}

bool TillModel::canRestock() const
{
    // A signed-out till passes a null access here.
    return access::can(m_context.access, u"stock.adjust");
}

bool TillModel::hasFinePointer() const
{
    // True as soon as any input device is a mouse.
    for (const QInputDevice* device : QInputDevice::devices())
        if (device->type() == QInputDevice::DeviceType::Mouse)
            return true;
    return false;
}

void TillModel::showMoreProducts()
{
    guarded([&] {
        // Nothing more to show, so no page is added and no signal is sent.
        if (gridAtEnd())
            return;
        m_grid->showMore(kGridPage);
        emit gridChanged();
    });
}

void TillModel::addProduct(const QString& productId)
{
    guarded([&] {
        // An id missing from the list is ignored without a message.
        const TillProduct* product = m_products.byId(productId);
        if (!product)
            return;
        // addRefusal sees the product and the existing line, if any. Its sentence is shown, and
        // the cart is left as it was.
        if (auto refusal = addRefusal(*product, m_store->state().line(productId))) {
            toastError(*refusal);
            return;
        }
        m_store->lineAdded(*product);
    });
}

void TillModel::addFromSearch()
{
    guarded([&] {
        const QString text = m_search.trimmed();
        // Enter in an empty box looks nothing up, even in a shop of one product.
        if (text.isEmpty())
            return;
        if (waitingForProducts()) {
            // The box is cleared for the next scan, as a found product would clear it.
            m_waiting.append({ Waiting::Kind::Entered, text });
            setSearchText(QString());
            return;
        }
        // An exact code wins. Otherwise, a search with exactly one match is taken: ensure(2)
        // returning 1 means one match. So "cola" matching a single product adds it, while two
        // matches leave the list on screen.
        const TillProduct* found = m_products.findByCode(text);
        if (!found && m_grid->ensure(2) == 1)
            found = &m_products.all().at(m_grid->found().constFirst());
        if (found) {
            const QString id = found->id;
            // The box is cleared and the grid rebuilt before the product is added.
            setSearchText(QString());
            addProduct(id);
            return;
        }
        // Only when nothing matches is there an error, and the box is cleared for the next scan.
        if (m_grid->ensure(1) == 0) {
            toastError(QStringLiteral("No product has the barcode or name \"%1\"").arg(text));
            setSearchText(QString());
        }
        // Several match: the list stays for tapping.
    });
}

void TillModel::addScanned(const QString& code)
{
    guarded([&] {
        if (waitingForProducts()) {
            // Served later by productsReady, in the order they came.
            m_waiting.append({ Waiting::Kind::Scanned, code });
            return;
        }
        // A scan matches by code only, never by name, unlike Enter in the search box.
        const TillProduct* found = m_products.findByCode(code);
        if (!found) {
            toastError(QStringLiteral("No product has the barcode %1").arg(code.trimmed()));
            return;
        }
        const QString id = found->id;
        const QString name = found->name;
        const CartLine* existing = m_store->state().line(id);
        // An absent line counts as quantity zero. The success toast shows only when the add
        // actually raised the quantity; a refused add has already shown its error.
        const Decimal quantityBefore = existing ? existing->quantity : Decimal();
        addProduct(id);
        const CartLine* after = m_store->state().line(id);
        if (after && after->quantity != quantityBefore)
            toastSuccess(QStringLiteral("Added %1").arg(name));
    });
}

void TillModel::recordRestock(const QString& productId)
{
    guarded([&] {
        // The product id is percent-encoded, so characters such as & or = stay inside the one
        // query value.
        if (m_services.router)
            m_services.router->navigate(
                QStringLiteral("/stock?restock=") + QString::fromLatin1(QUrl::toPercentEncoding(productId)));
    });
}

// --- keyboard and scanner -----------------------------------------------------------------

void TillModel::typedOutsideBox(const QString& character)
{
    guarded([&] {
        if (receiptShowing()) {
            // The first key of the next scan takes the receipt away and starts the next sale's
            // search. The till returns at once, so the rest of the scan (and its Enter) lands in
            // the search box like any other typing.
            dismissReceipt();
            setSearchText(character);
            emit searchFocusWanted();
            return;
        }
        // Any other key is appended to the search, and focus moves to the box so the rest of the
        // typing lands there.
        setSearchText(m_search + character);
        emit searchFocusWanted();
    });
}

void TillModel::enterOutsideBox()
{
    guarded([&] {
        // Enter with a blank box does nothing.
        if (!m_search.trimmed().isEmpty())
            addFromSearch();
    });
}

// --- cart -------------------------------------------------------------------------------

QAbstractListModel* TillModel::cartLines() const
{
    return m_lines;
}

QString TillModel::cartTitle() const
{
    // Counts lines, not units: two lines of three each read "Cart · 2".
    return QStringLiteral("Cart · %1").arg(m_store->state().lines.size());
}

QString TillModel::subtotalText() const
{
    return formatMoney(m_view.totals.subtotal);
}

QString TillModel::discountText() const
{
    // Hidden when the discount rounds to zero money; otherwise it carries a true minus sign
    // (U+2212).
    if (m_view.totals.discount.roundMoney().isZero())
        return {};
    return QChar(0x2212) + formatMoney(m_view.totals.discount);
}

bool TillModel::discountShown() const
{
    // Shown only when discounts are allowed and there is a non-zero amount.
    return m_view.allowsDiscounts && !discountText().isEmpty();
}

QString TillModel::totalText() const
{
    return formatMoney(m_view.totals.total);
}

QAbstractListModel* TillModel::taxRows() const
{
    return m_taxRows;
}

QString TillModel::includedTaxText() const
{
    return formatMoney(m_view.totals.tax.total);
}

void TillModel::increase(const QString& productId)
{
    guarded([&] {
        const CartLine* line = m_store->state().line(productId);
        if (!line)
            return;
        const TillProduct* product = m_products.byId(productId);
        // When stock allows no more, the refusal sentence is shown and the quantity stays. A
        // product missing from the list skips the stock check.
        if (product && !lineStock(*line, product).canRaise) {
            if (auto refusal = addRefusal(*product, line))
                toastError(*refusal);
            return;
        }
        m_store->lineQuantityChanged(productId, line->quantity + Decimal(1));
    });
}

void TillModel::decrease(const QString& productId)
{
    guarded([&] {
        const CartLine* line = m_store->state().line(productId);
        if (!line)
            return;
        // A line at quantity 1 or less is removed: 0.5 minus 1 is -0.5, which is at most zero.
        const Decimal next = line->quantity - Decimal(1);
        if (next <= Decimal())
            m_store->lineRemoved(productId);
        else
            m_store->lineQuantityChanged(productId, next);
    });
}

void TillModel::remove(const QString& productId)
{
    guarded([&] {
        m_store->lineRemoved(productId);
    });
}

void TillModel::setLineDiscount(const QString& productId, const QString& percent)
{
    guarded([&] {
        const CartLine* line = m_store->state().line(productId);
        // Ignored when the line is absent, discounts are not allowed, or the line has an agreed
        // price.
        if (!line || !m_view.allowsDiscounts || line->bargained())
            return;
        if (isTypedNumberTooLong(percent)) {
            toastError(typedNumberTooLongMessage());
            return;
        }
        // A blank box compares as "0", so clearing a box that already reads "0" never reaches the
        // store. The store still receives the text as typed.
        const QString normalised = percent.trimmed().isEmpty() ? QStringLiteral("0") : percent.trimmed();
        if (normalised == line->discountPercent)
            return;
        m_store->lineDiscountPercentChanged(productId, percent);
    });
}

void TillModel::setAgreedPrice(const QString& productId, const QString& price)
{
    guarded([&] {
        // Ignored when bargaining is not allowed or the line is absent.
        if (!m_view.allowsBargaining || !m_store->state().line(productId))
            return;
        if (isTypedNumberTooLong(price)) {
            toastError(typedNumberTooLongMessage());
            return;
        }
        m_store->lineAgreedPriceChanged(productId, price);
    });
}

QString TillModel::discountMode() const
{
    return discountModeName(m_store->state().discountMode);
}

QString TillModel::discountMaximum() const
{
    // Signed out or without a limit, the cap is "100".
    return m_hasAccess && m_access.maxDiscountPercent ? *m_access.maxDiscountPercent : QStringLiteral("100");
}

QString TillModel::stockProblem() const
{
    return m_view.stockProblem ? kStockProblemNote : QString();
}

void TillModel::setDiscountMode(const QString& mode)
{
    guarded([&] {
        // Any name other than "wholeSale" means per item.
        const DiscountMode wanted = mode == u"wholeSale" ? DiscountMode::WholeSale : DiscountMode::PerItem;
        if (wanted != m_store->state().discountMode)
            m_store->discountModeChanged(wanted);
    });
}

void TillModel::setWholeSaleDiscount(const QString& percent)
{
    guarded([&] {
        if (isTypedNumberTooLong(percent)) {
            toastError(typedNumberTooLongMessage());
            return;
        }
        // Same blank-as-"0" rule as line discounts. Here the length check runs even when discounts
        // are not allowed.
        const QString normalised = percent.trimmed().isEmpty() ? QStringLiteral("0") : percent.trimmed();
        if (m_view.allowsDiscounts && normalised != m_store->state().wholeSaleDiscountPercent)
            m_store->wholeSaleDiscountPercentChanged(percent);
    });
}

// --- payment and customer ---------------------------------------------------------------

QString TillModel::paymentMethod() const
{
    return paymentMethodName(m_store->state().paymentMethod);
}

QAbstractListModel* TillModel::customers() const
{
    return m_customers;
}

QString TillModel::creditCustomerNote() const
{
    const auto& id = m_store->state().creditCustomerId;
    // No note until a credit customer is chosen. A customer missing from the loaded records also
    // gives no note, and a missing balance reads as zero.
    if (!id)
        return {};
    for (const QJsonObject& customer : m_customerRecords)
        if (customer.value(u"id").toString() == *id)
            return QStringLiteral("Owes %1 before this sale.")
                .arg(formatMoney(catalogue::decimalFromJson(customer.value(u"balance")).value_or(Decimal())));
    return {};
}

void TillModel::setPaymentMethod(const QString& method)
{
    guarded([&] {
        const auto wanted = paymentMethodFromName(method);
        // Unknown names and the method already chosen are ignored.
        if (!wanted || *wanted == m_store->state().paymentMethod)
            return;
        if (*wanted == PaymentMethod::Credit) {
            // Credit is refused silently when not offered. Otherwise the customers are loaded
            // before switching, so the picker has rows.
            if (!m_view.offersCredit)
                return;
            loadCustomers();
        }
        m_store->paymentMethodChanged(*wanted);
    });
}

void TillModel::setCreditCustomer(const QString& customerId)
{
    guarded([&] {
        // An empty id clears the credit customer.
        m_store->creditCustomerChanged(customerId.isEmpty() ? std::nullopt : std::optional<QString>(customerId));
    });
}

void TillModel::setCustomerName(const QString& name)
{
    guarded([&] {
        // Compared against the full text, but stored cut to 80 characters.
        if (name != m_store->state().customerName)
            m_store->customerNameChanged(name.left(80));
    });
}

bool TillModel::addCustomer(const QString& name, const QString& phone)
{
    const QString trimmed = name.trimmed().left(80);
    // Returns false for a blank name, no database, no shop, or while an earlier add is still
    // running.
    if (trimmed.isEmpty() || !m_services.database || m_businessId.isEmpty() || m_addingCustomer)
        return false;
    // The flag, with a cartChanged on each change, lets the view show the add in progress; each
    // exit path sets it back to false.
    m_addingCustomer = true;
    emit cartChanged();
    try {
        // The saved record's "id" becomes the credit customer once the list has been read again.
        const QString id = customers::saveCustomer(
            *m_services.database, m_businessId, { std::nullopt, trimmed, phone, {}, customers::PhoneRule::AsTyped })
                               .value(u"id")
                               .toString();
        // Read again, so the new customer is among the rows before it is selected.
        loadCustomers();
        m_addingCustomer = false;
        setCreditCustomer(id);
        emit cartChanged();
        return true;
    } catch (const UserError& error) {
        m_addingCustomer = false;
        toastError(error.sentence());
    } catch (const std::exception& error) {
        m_addingCustomer = false;
        qCWarning(lcTill) << "Could not add a customer at the till:" << error.what();
        toastError(QStringLiteral("Could not save this customer"));
    }
    emit cartChanged();
    return false;
}

void TillModel::loadCustomers()
{
    if (!m_services.database || m_businessId.isEmpty())
        return;
    // Each row is keyed by customer id and shows "name · phone", or just the name when there is no
    // phone.
    m_customerRecords = customers::customersOf(*m_services.database, m_businessId);
    QList<TextRow> rows;
    rows.reserve(m_customerRecords.size());
    for (const QJsonObject& customer : std::as_const(m_customerRecords)) {
        const QString phone = customer.value(u"phone").toString();
        const QString name = customer.value(u"name").toString();
        rows.append(
            { customer.value(u"id").toString(), phone.isEmpty() ? name : name + QStringLiteral(" · ") + phone, {} });
    }
    m_customers->setRows(rows);
}

// --- completing -------------------------------------------------------------------------

bool TillModel::hasOpenShift() const
{
    // No database or shop, or a failed read, counts as no open shift.
    if (!m_services.database || m_businessId.isEmpty())
        return false;
    try {
        return openShiftOf(*m_services.database, m_businessId, m_userId).has_value();
    } catch (const std::exception& error) {
        qCWarning(lcTill) << "Could not read the open shift:" << error.what();
        return false;
    }
}

void TillModel::completeSale()
{
    guarded([&] {
        // The derived view decides whether the sale can be completed.
        if (!m_view.canComplete)
            return;
        // The store is told the sale was submitted before anything is saved, so each exit below
        // ends with saleFailed or saleCompleted.
        m_store->saleSubmitted();

        const auto& session = m_services.auth ? m_services.auth->session() : std::optional<Session>();
        SubmissionContext context;
        // The business id goes into the context only when a session exists.
        if (session && !m_businessId.isEmpty())
            context.businessId = m_businessId;
        context.userId = m_userId;
        context.access = m_context.access;
        context.business = m_context.business;
        context.branchId = m_branch.activeBranchId;
        if (m_services.database && !m_businessId.isEmpty()) {
            try {
                // The open shift's id is attached when there is one; a failed read only logs and
                // continues without it.
                if (auto shift = openShiftOf(*m_services.database, m_businessId, m_userId))
                    context.openShiftId = shift->value(u"id").toString();
            } catch (const std::exception& error) {
                qCWarning(lcTill) << "Could not read the open shift:" << error.what();
            }
        }

        auto prepared = prepareSale(m_store->state(), context);
        // prepareSale returns either a refusal sentence or a request ready to save.
        if (auto* refusal = std::get_if<QString>(&prepared)) {
            m_store->saleFailed(*refusal);
            return;
        }
        if (!m_services.database) {
            m_store->saleFailed(QStringLiteral("Could not complete this sale"));
            return;
        }
        const SaleRequest& request = std::get<SaleRequest>(prepared);
        CompletionOptions options;
        options.localShop = m_context.business.localShop;
        options.recordActivity = m_services.recordActivity;
        try {
            const CompletedSale sale = till::completeSale(*m_services.database, request, options);
            // The lines and discount mode as sold are passed to the store together with the saved
            // sale.
            const QList<CartLine> lines = m_store->state().lines;
            const DiscountMode mode = m_store->state().discountMode;
            m_store->saleCompleted(sale, lines, mode);
        } catch (const UserError& error) {
            // An empty UserError sentence falls back to the general one.
            m_store->saleFailed(
                error.sentence().isEmpty() ? QStringLiteral("Could not complete this sale") : error.sentence());
        } catch (const std::exception& error) {
            qCWarning(lcTill) << "completeSale failed:" << error.what();
            m_store->saleFailed(QStringLiteral("Could not complete this sale"));
        }
    });
}

// --- receipt ----------------------------------------------------------------------------

QString TillModel::receiptNumber() const
{
    const auto& sale = m_store->state().lastCompletedSale;
    // The receipt number comes from the saved sale's id, through invoiceNumber.
    return sale ? invoiceNumber(sale->sale.value(u"id").toString()) : QString();
}

QString TillModel::receiptTime() const
{
    const auto& sale = m_store->state().lastCompletedSale;
    if (!sale)
        return {};
    // A createdAt that does not parse as ISO gives an empty time.
    const auto when = datetime::parseIso(sale->sale.value(u"createdAt").toString());
    return when ? datetime::formatDateTime(*when) : QString();
}

namespace {
    // A missing or unreadable field shows as zero money.
    QString saleAmount(const std::optional<CompletedSale>& sale, QStringView field)
    {
        if (!sale)
            return {};
        return formatMoney(catalogue::decimalFromJson(sale->sale.value(field)).value_or(Decimal()));
    }
} // namespace

QString TillModel::receiptTotal() const
{
    return saleAmount(m_store->state().lastCompletedSale, u"total");
}
QString TillModel::receiptSubtotal() const
{
    return saleAmount(m_store->state().lastCompletedSale, u"subtotal");
}

QString TillModel::receiptDiscount() const
{
    const auto& sale = m_store->state().lastCompletedSale;
    // Hidden when the saved discount is zero or missing.
    if (!sale || catalogue::decimalFromJson(sale->sale.value(u"discount")).value_or(Decimal()).isZero())
        return {};
    return QChar(0x2212) + saleAmount(sale, u"discount");
}

QString TillModel::receiptPayment() const
{
    const auto& sale = m_store->state().lastCompletedSale;
    if (!sale)
        return {};
    // A method name it does not know gives an empty label.
    const auto method = paymentMethodFromName(sale->sale.value(u"paymentMethod").toString());
    return method ? paymentMethodLabel(*method) : QString();
}

QString TillModel::receiptCustomer() const
{
    const auto& sale = m_store->state().lastCompletedSale;
    return sale ? sale->sale.value(u"customerName").toString() : QString();
}

QAbstractListModel* TillModel::receiptLines() const
{
    return m_receiptLines;
}
QAbstractListModel* TillModel::receiptTaxRows() const
{
    return m_receiptTaxRows;
}

QUrl TillModel::receiptViewUrl() const
{
    // Offered only when the view exists in the resources. The "qrc" prefix turns
    // ":/Vendorquill/..." into "qrc:/Vendorquill/...".
    static const QString file = QStringLiteral(":/Vendorquill/Receipts/ReceiptView.qml");
    return QFile::exists(file) ? QUrl(QStringLiteral("qrc") + file) : QUrl();
}

void TillModel::updateReceipt()
{
    // With no completed sale, both receipt models are emptied.
    const CartState& state = m_store->state();
    QList<TextRow> lines;
    QList<TextRow> taxes;
    if (state.lastCompletedSale) {
        // One row per sold line, such as "Tea × 2", with its total under the discount mode of that
        // sale.
        for (const CartLine& line : state.lastCompletedLines)
            lines.append({ line.productId, QStringLiteral("%1 × %2").arg(line.name, line.quantity.toShortString()),
                formatMoney(lineDisplayTotal(line, state.lastCompletedDiscountMode)) });
        TaxBreakdown breakdown;
        // Taxes come from the saved sale, not from the current cart.
        for (const QJsonValue& entry : state.lastCompletedSale->sale.value(u"taxes").toArray())
            breakdown.components.append(TaxAmount::fromJson(entry.toObject()));
        for (const TaxRow& row : vq::taxRows(breakdown))
            taxes.append({ row.label, row.label, formatMoney(row.amount) });
        // The "Included tax" total row is added only when at least one tax row exists.
        if (!taxes.isEmpty())
            taxes.append({ QStringLiteral("included"), QStringLiteral("Included tax"),
                saleAmount(state.lastCompletedSale, u"taxTotal") });
    }
    m_receiptLines->setRows(lines);
    m_receiptTaxRows->setRows(taxes);
}

void TillModel::dismissReceipt()
{
    if (!receiptShowing())
        return;
    // The sold products are re-read after dismissal, so the grid shows their stock as it stands
    // after the sale.
    QStringList sold;
    for (const CartLine& line : m_store->state().lastCompletedLines)
        sold.append(line.productId);
    m_store->receiptDismissed();
    refreshProducts(sold);
}

void TillModel::newSale()
{
    guarded([&] {
        dismissReceipt();
    });
}

// --- derived state ----------------------------------------------------------------------

void TillModel::onStoreChanged()
{
    guarded([&] {
        recompute();
    });
}

void TillModel::enforceSwitches()
{
    const CartState& state = m_store->state();
    // Rules the business or the role no longer allow leave the cart at once.
    if (!till::allowsDiscounts(m_context) && hasDiscounts(state))
        m_store->discountsCleared();
    if (!till::allowsBargaining(m_context) && hasBargains(m_store->state()))
        m_store->agreedPricesCleared();
    // Once credit is no longer offered, the sale falls back to cash.
    if (!till::offersCredit(m_context) && m_store->state().paymentMethod == PaymentMethod::Credit)
        m_store->paymentMethodChanged(PaymentMethod::Cash);
}

void TillModel::recompute()
{
    // Store changes made inside enforceSwitches come back through onStoreChanged; the flag makes
    // those nested calls return at once.
    if (m_recomputing)
        return;
    {
        // A failure on the way must not leave the till believing it is still recomputing.
        const QScopedValueRollback busy(m_recomputing, true);
        enforceSwitches();
        // The open shift is looked up only when the role requires shifts; otherwise it counts as
        // false.
        m_context.hasOpenShift = access::can(m_context.access, u"shifts.required") && hasOpenShift();
        m_view = deriveCart(m_store->state(), m_context);
    }

    const CartState& state = m_store->state();
    QList<CartLineRow> rows;
    rows.reserve(state.lines.size());
    // m_view.lines is read at the same index as state.lines, so deriveCart has to give one view
    // per line, in the same order.
    for (qsizetype i = 0; i < state.lines.size(); ++i) {
        const CartLine& line = state.lines.at(i);
        const LineView& lv = m_view.lines.at(i);
        CartLineRow row;
        row.productId = line.productId;
        row.name = line.name;
        row.quantity = line.quantity.toShortString();
        row.total = formatMoney(lv.displayTotal);
        row.bulkNote = lv.bulkNote;
        row.stockMessage = lv.stock.message();
        row.stockProblem = lv.stock.problem.has_value();
        row.canRaise = lv.stock.canRaise;
        row.bargained = line.bargained();
        row.askedNote = lv.askedNote;
        row.floorProblem = lv.floorProblem.value_or(QString());
        row.discountPercent = line.discountPercent;
        // The agreed price shows only on bargained lines. The asking price falls back to the sale
        // price when none was stored.
        row.agreedPrice = line.bargained() ? plainMoney(line.unitPriceAtSale) : QString();
        row.askingPrice = plainMoney(line.askingPrice ? *line.askingPrice : line.unitPriceAtSale);
        rows.append(std::move(row));
    }
    m_lines->update(rows);

    QList<TextRow> taxes;
    for (const TaxRow& row : m_view.taxRows)
        taxes.append({ row.label, row.label, formatMoney(row.amount) });
    // Tax rows are keyed and titled by their label.
    m_taxRows->setRows(taxes);

    updateReceipt();
    emit cartChanged();
    // The store has already changed when this runs, so whether the receipt was on
    // screen must be remembered here, not read back from the store.
    const bool showing = receiptShowing();
    // receiptChanged is emitted whenever showing flips or a completed sale exists, so the receipt
    // fields keep up while it is on screen.
    const bool receiptMoved = showing != m_receiptWasShowing || state.lastCompletedSale;
    m_receiptWasShowing = showing;
    if (receiptMoved)
        emit receiptChanged();
}

void TillModel::toastError(const QString& text)
{
    // Without a toast service the message is dropped.
    if (m_services.toasts)
        m_services.toasts->error(text);
}

void TillModel::toastSuccess(const QString& text)
{
    // Same rule as errors: no toast service, no message.
    if (m_services.toasts)
        m_services.toasts->success(text);
}

} // namespace vq::till
