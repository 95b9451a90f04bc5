#pragma once

// The product form `app-product-form`: add, edit and delete a product, with the bulk
// price editor `app-bulk-prices` and the set parts editor `app-set-parts`. Every check
// and text lives here; the QML only shows the fields and forwards what is typed.

#include "CatalogueContext.h"
#include "Product.h"
#include "ProductImagePanel.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QTimer>

#include <memory>

namespace vq::catalogue {

struct RecordingContext;
class NewProductBranches;

// The bulk price rows as typed, each with its problem.
class BulkPriceRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { MinQuantityRole = Qt::UserRole + 1, UnitPriceRole, ProblemRole };
    struct Row {
        QString minQuantity;
        QString unitPrice;
    };
    using QAbstractListModel::QAbstractListModel;

    const QList<Row>& rows() const { return m_rows; }
    void setRows(const QList<Row>& rows);
    void setSellingPrice(const QString& sellingPrice);
    // The first problem of a row ("" when none).
    QString problem(int row) const;
    // The same for a row checked against a selling price as typed.
    static QString problemOf(const Row& row, const QString& sellingPrice);
    bool anyProblem() const;

    Q_INVOKABLE void addRow();
    Q_INVOKABLE void removeRow(int row);
    Q_INVOKABLE void setMinQuantity(int row, const QString& text);
    Q_INVOKABLE void setUnitPrice(int row, const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();

private:
    QList<Row> m_rows;
    QString m_sellingPrice;
};

// The parts of a set as shown: name, stock and quantity per set.
class SetPartRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NameRole = Qt::UserRole + 1, StockRole, QuantityRole, ProductIdRole };
    using QAbstractListModel::QAbstractListModel;

    void setParts(const QList<SetPart>& parts, const QHash<QString, Product>& known);
    const QList<SetPart>& parts() const { return m_parts; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<SetPart> m_parts;
    QHash<QString, Product> m_known;
};

// Products offered for a search: name, SKU and stock.
class ProductChoices : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NameRole = Qt::UserRole + 1, SkuRole, StockRole, ProductIdRole };
    using QAbstractListModel::QAbstractListModel;

    void setProducts(const QList<Product>& products);
    const QList<Product>& products() const { return m_products; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Product> m_products;
};

class ProductFormPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The fields, as typed.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString sku READ sku NOTIFY changed)
    Q_PROPERTY(QString barcode READ barcode WRITE setBarcode NOTIFY changed)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY changed)
    Q_PROPERTY(QString unit READ unit WRITE setUnit NOTIFY changed)
    Q_PROPERTY(QString unitsPerCase READ unitsPerCase WRITE setUnitsPerCase NOTIFY changed)
    Q_PROPERTY(QString costPrice READ costPrice WRITE setCostPrice NOTIFY changed)
    Q_PROPERTY(QString sellingPrice READ sellingPrice WRITE setSellingPrice NOTIFY changed)
    Q_PROPERTY(QString lowestPrice READ lowestPrice WRITE setLowestPrice NOTIFY changed)
    Q_PROPERTY(QString quantityInStock READ quantityInStock WRITE setQuantityInStock NOTIFY changed)
    Q_PROPERTY(QString lowStockThreshold READ lowStockThreshold WRITE setLowStockThreshold NOTIFY changed)
    Q_PROPERTY(bool taxExempt READ taxExempt WRITE setTaxExempt NOTIFY changed)
    Q_PROPERTY(bool isSet READ isSet WRITE setIsSet NOTIFY changed)
    // What the form shows.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    // The edited product's id (empty for a new one), for the branch prices section.
    Q_PROPERTY(QString productId READ productId NOTIFY changed)
    // A new product's stock and prices at each branch (NewProductBranches).
    Q_PROPERTY(QObject* branches READ branches CONSTANT)
    // The barcode the stored product has ("" for a new product): the label panel warns
    // until a new code is saved.
    Q_PROPERTY(QString savedBarcode READ savedBarcode NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString notFoundText READ notFoundText NOTIFY changed)
    Q_PROPERTY(QString skuMessage READ skuMessage NOTIFY changed)
    Q_PROPERTY(QString barcodeHint READ barcodeHint NOTIFY changed)
    Q_PROPERTY(QString barcodeActionLabel READ barcodeActionLabel NOTIFY changed)
    Q_PROPERTY(bool barcodeIsEan13 READ barcodeIsEan13 NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString barcodeError READ barcodeError NOTIFY changed)
    Q_PROPERTY(QString unitsPerCaseError READ unitsPerCaseError NOTIFY changed)
    Q_PROPERTY(QString costPriceError READ costPriceError NOTIFY changed)
    Q_PROPERTY(QString sellingPriceError READ sellingPriceError NOTIFY changed)
    Q_PROPERTY(QString lowestPriceError READ lowestPriceError NOTIFY changed)
    Q_PROPERTY(QString quantityError READ quantityError NOTIFY changed)
    Q_PROPERTY(QString thresholdError READ thresholdError NOTIFY changed)
    Q_PROPERTY(bool showSetSwitch READ showSetSwitch NOTIFY changed)
    Q_PROPERTY(bool showLowestPrice READ showLowestPrice NOTIFY changed)
    Q_PROPERTY(bool showTaxExempt READ showTaxExempt NOTIFY changed)
    Q_PROPERTY(QString priceHint READ priceHint NOTIFY changed)
    Q_PROPERTY(QString stockLabel READ stockLabel NOTIFY changed)
    Q_PROPERTY(QString stockHint READ stockHint NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(QString deleteLabel READ deleteLabel NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)
    Q_PROPERTY(QStringList unitLabels READ unitLabels CONSTANT)
    Q_PROPERTY(int unitIndex READ unitIndex NOTIFY changed)
    // Category picker.
    Q_PROPERTY(QStringList categoryOptions READ categoryOptions NOTIFY changed)
    Q_PROPERTY(QString categoryAddText READ categoryAddText NOTIFY changed)
    Q_PROPERTY(QString categoryEmptyText READ categoryEmptyText NOTIFY changed)
    // Bulk prices.
    Q_PROPERTY(QAbstractListModel* bulkPrices READ bulkPrices CONSTANT)
    Q_PROPERTY(QString bulkText READ bulkText NOTIFY changed)
    Q_PROPERTY(QString bulkRowUnitText READ bulkRowUnitText NOTIFY changed)
    Q_PROPERTY(bool canAddBulkPrice READ canAddBulkPrice NOTIFY changed)
    // Set parts.
    Q_PROPERTY(QAbstractListModel* setParts READ setParts CONSTANT)
    Q_PROPERTY(QAbstractListModel* partChoices READ partChoices CONSTANT)
    Q_PROPERTY(QString partSearch READ partSearch WRITE setPartSearch NOTIFY changed)
    Q_PROPERTY(QString partMessage READ partMessage NOTIFY changed)
    Q_PROPERTY(bool canAddPart READ canAddPart NOTIFY changed)
    // The image panel.
    Q_PROPERTY(vq::catalogue::ProductImagePanel* image READ image CONSTANT)

public:
    static constexpr int kSkuFollowDelayMs = 300;

    explicit ProductFormPage(QObject* parent = nullptr);
    ProductFormPage(const CatalogueEnv& env, QObject* parent = nullptr);
    ~ProductFormPage() override;

    // Opens the form: empty `slug` adds a product, else the product the slug (or id) names.
    Q_INVOKABLE void open(const QString& slug);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QString sku() const { return m_sku; }
    // The person typed into the SKU field: it stops following the name.
    Q_INVOKABLE void typeSku(const QString& sku);
    Q_INVOKABLE void regenerateSku();
    QString barcode() const { return m_barcode; }
    void setBarcode(const QString& barcode);
    Q_INVOKABLE void generateBarcode();
    QString category() const { return m_category; }
    void setCategory(const QString& category);
    QString unit() const;
    void setUnit(const QString& unit);
    Q_INVOKABLE void setUnitIndex(int index);
    int unitIndex() const { return int(m_unit); }
    QString unitsPerCase() const { return m_unitsPerCase; }
    void setUnitsPerCase(const QString& text);
    QString costPrice() const { return m_costPrice; }
    void setCostPrice(const QString& text);
    QString sellingPrice() const { return m_sellingPrice; }
    void setSellingPrice(const QString& text);
    QString lowestPrice() const { return m_lowestPrice; }
    void setLowestPrice(const QString& text);
    QString quantityInStock() const { return m_quantity; }
    void setQuantityInStock(const QString& text);
    QString lowStockThreshold() const { return m_threshold; }
    void setLowStockThreshold(const QString& text);
    bool taxExempt() const { return m_taxExempt; }
    void setTaxExempt(bool exempt);
    bool isSet() const { return m_setMode; }
    void setIsSet(bool set);

    QString title() const;
    bool editing() const { return m_editing; }
    QString productId() const { return m_original ? m_original->id : QString(); }
    QObject* branches() const;
    NewProductBranches& branchSections() { return *m_branches; }
    QString savedBarcode() const { return m_original ? m_original->barcode : QString(); }
    bool loading() const { return m_loading; }
    QString notFoundText() const { return m_notFound; }
    QString skuMessage() const;
    QString barcodeHint() const;
    QString barcodeActionLabel() const;
    bool barcodeIsEan13() const;
    QString nameError() const;
    QString barcodeError() const;
    QString unitsPerCaseError() const;
    QString costPriceError() const;
    QString sellingPriceError() const;
    QString lowestPriceError() const;
    QString quantityError() const;
    QString thresholdError() const;
    bool showSetSwitch() const;
    bool showLowestPrice() const;
    bool showTaxExempt() const;
    QString priceHint() const;
    QString stockLabel() const;
    QString stockHint() const;
    bool canSave() const;
    QString saveLabel() const;
    QString deleteLabel() const;
    QString deleteTitle() const;
    QStringList unitLabels() const;

    QStringList categoryOptions() const;
    QString categoryAddText() const;
    QString categoryEmptyText() const;

    QAbstractListModel* bulkPrices() { return &m_bulk; }
    QString bulkText() const;
    QString bulkRowUnitText() const;
    bool canAddBulkPrice() const;

    ProductImagePanel* image() { return &m_image; }

    QAbstractListModel* setParts() { return &m_partRows; }
    QAbstractListModel* partChoices() { return &m_choices; }
    QString partSearch() const { return m_partSearch; }
    void setPartSearch(const QString& text);
    QString partMessage() const { return m_partMessage; }
    bool canAddPart() const;
    Q_INVOKABLE void addPartChoice(int row);
    // Enter in the part search: the product found by code, else the only one listed.
    Q_INVOKABLE void addPartFromSearch();
    Q_INVOKABLE void partScanned(const QString& code);
    Q_INVOKABLE void setPartQuantity(int row, const QString& text);
    Q_INVOKABLE void removePart(int row);

    // Checks in order and saves; false when something stopped it.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void cancel();
    // The delete dialog's button: only for the exact name.
    Q_INVOKABLE bool deleteNameMatches(const QString& typed) const;
    Q_INVOKABLE void confirmDelete();

    // For tests: the person attempted a save (marks every field).
    bool saveAttempted() const { return m_saveAttempted; }

signals:
    void changed();

private:
    void fill(const Product& product);
    void setParts(const QList<SetPart>& parts);
    void refreshPartChoices();
    void recomputeSetCost();
    void followName();
    void loadFromCloud(const QString& productId, bool applyToForm);
    void findOnCloud(const QString& slug, int page, int sequence);
    void notFound();
    bool fieldsValid() const;
    void fail(const QString& message);
    void done(const QString& message);
    void removeLocally(const QString& businessId, const QString& id, const RecordingContext& context);
    std::optional<Product> productByCode(const QString& code) const;
    // The prices typed on the form, which a new product's branches fall back to.
    void tellBranchesThePrices();
    // The opening stock typed: the one field, or the branches' counts summed.
    std::optional<Decimal> openingQuantity() const;

    CatalogueEnv m_env;
    // Fields.
    QString m_name, m_sku, m_barcode, m_category, m_unitsPerCase, m_costPrice, m_sellingPrice, m_lowestPrice,
        m_quantity, m_threshold;
    Unit m_unit = Unit::Piece;
    bool m_taxExempt = false;
    bool m_setMode = false;
    // State.
    bool m_editing = false;
    bool m_loading = false;
    bool m_saving = false;
    bool m_deleting = false;
    bool m_touched = false;
    bool m_saveAttempted = false;
    bool m_skuTyped = false;
    bool m_skuFollowsName = true;
    QString m_notFound;
    std::optional<Product> m_original;
    QStringList m_categories;
    QTimer m_skuTimer;
    int m_sequence = 0;
    // Editors.
    BulkPriceRows m_bulk;
    SetPartRows m_partRows;
    ProductImagePanel m_image;
    ProductChoices m_choices;
    QList<Product> m_candidates;
    QString m_partSearch;
    QString m_partMessage;
    std::unique_ptr<NewProductBranches> m_branches;
};

} // namespace vq::catalogue
