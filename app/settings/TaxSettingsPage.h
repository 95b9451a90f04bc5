#pragma once

// The "Taxes" tab `app-tax-settings`: the switch, the tax numbers, up to twelve taxes in
// the order they are charged, the warning for taxes still set up the pre-2026 way, and a
// live preview of a 100.00 sale worked out by the same tax engine the till uses. Saving
// goes through the pending settings.

#include "SettingsContext.h"
#include "Tax.h"

#include <QAbstractListModel>
#include <QQmlEngine>

namespace vq::settings {

struct TaxDraftRow {
    QString id; // empty for a tax not yet saved
    QString name;
    QString rate;
    QString basis = QStringLiteral("on_base");
    bool enabled = true;
    friend bool operator==(const TaxDraftRow&, const TaxDraftRow&) = default;
};

struct TaxDraft {
    bool enabled = false;
    QString tin;
    QString vatRegistrationNumber;
    QList<TaxDraftRow> rows;
    friend bool operator==(const TaxDraft&, const TaxDraft&) = default;
};

struct TaxRowErrors {
    QString name;
    QString rate;
};

inline constexpr int kMaxTaxRows = kMaxTaxComponents;

TaxDraft taxDraftOf(const QJsonObject& business);
// The sentences of one row; both empty when it can be saved.
TaxRowErrors checkTaxRow(const TaxDraftRow& row);
// The draft as the engine sees it: scheme standard, flat rate 0, rows in their order.
TaxSettings taxSettingsOf(const TaxDraft& draft);
// An enabled tax charged on the price plus the levies, or one named like the COVID-19 levy.
bool setUpThePre2026Way(const TaxDraft& draft);
// PATCH /businesses/me/tax's body.
QJsonObject taxChange(const TaxDraft& draft);

class TaxDraftRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        RateRole,
        BasisRole,
        BasisHintRole,
        EnabledRole,
        NameErrorRole,
        RateErrorRole,
        FirstRole,
        LastRole,
        SwitchLabelRole,
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void show(const QList<TaxDraftRow>& rows);

private:
    QList<TaxDraftRow> m_rows;
};

// One line of the preview.
class TaxPreviewRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, AmountRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return { { LabelRole, "label" }, { AmountRole, "amount" } }; }
    void show(QList<std::pair<QString, QString>> rows);

private:
    QList<std::pair<QString, QString>> m_rows;
};

class TaxSettingsPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool chargeTax READ chargeTax WRITE setChargeTax NOTIFY changed)
    Q_PROPERTY(QString tin READ tin WRITE setTin NOTIFY changed)
    Q_PROPERTY(QString vatRegistrationNumber READ vatRegistrationNumber WRITE setVatRegistrationNumber NOTIFY changed)
    Q_PROPERTY(QString tinError READ tinError NOTIFY changed)
    Q_PROPERTY(QString vatRegistrationNumberError READ vatRegistrationNumberError NOTIFY changed)
    Q_PROPERTY(bool nothingCharged READ nothingCharged NOTIFY changed)
    Q_PROPERTY(bool pre2026 READ pre2026 NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(QString limitLine READ limitLine CONSTANT)
    Q_PROPERTY(bool showPreview READ showPreview NOTIFY changed)
    Q_PROPERTY(QString previewTitle READ previewTitle CONSTANT)
    Q_PROPERTY(QString previewBase READ previewBase NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* previewRows READ previewRows CONSTANT)
    Q_PROPERTY(QString previewTotal READ previewTotal NOTIFY changed)
    Q_PROPERTY(QString effectiveRateLine READ effectiveRateLine NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    explicit TaxSettingsPage(QObject* parent = nullptr);
    TaxSettingsPage(SettingsEnv env, QObject* parent = nullptr);

    bool chargeTax() const { return m_draft.enabled; }
    void setChargeTax(bool on);
    QString tin() const { return m_draft.tin; }
    void setTin(const QString& v);
    QString vatRegistrationNumber() const { return m_draft.vatRegistrationNumber; }
    void setVatRegistrationNumber(const QString& v);
    QString tinError() const;
    QString vatRegistrationNumberError() const;
    bool nothingCharged() const;
    bool pre2026() const { return setUpThePre2026Way(m_draft); }
    QAbstractListModel* rows() { return &m_rows; }
    int rowCount() const { return int(m_draft.rows.size()); }
    bool canAdd() const { return m_draft.rows.size() < kMaxTaxRows; }
    QString limitLine() const;
    bool showPreview() const { return m_draft.enabled; }
    QString previewTitle() const;
    QString previewBase() const { return m_previewBase; }
    QAbstractListModel* previewRows() { return &m_preview; }
    QString previewTotal() const { return m_previewTotal; }
    QString effectiveRateLine() const { return m_effectiveLine; }
    bool valid() const;
    bool canSave() const { return valid() && !m_saving; }
    bool saving() const { return m_saving; }
    QString saveLabel() const { return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save tax settings"); }
    const TaxDraft& draft() const { return m_draft; }

    Q_INVOKABLE void setRowName(int row, const QString& name);
    Q_INVOKABLE void setRowRate(int row, const QString& rate);
    Q_INVOKABLE void setRowBasis(int row, const QString& basis);
    Q_INVOKABLE void setRowEnabled(int row, bool on);
    Q_INVOKABLE void moveUp(int row);
    Q_INVOKABLE void moveDown(int row);
    Q_INVOKABLE void removeRow(int row);
    // A thirteenth tax is refused with the limit's sentence.
    Q_INVOKABLE void addRow();
    Q_INVOKABLE void use2026Rules();
    Q_INVOKABLE void save();

signals:
    void changed();

private:
    void load();
    void edited();
    bool validRow(int row) const { return row >= 0 && row < m_draft.rows.size(); }

    SettingsEnv m_env;
    TaxDraft m_draft;
    TaxDraftRows m_rows;
    TaxPreviewRows m_preview;
    QString m_previewBase;
    QString m_previewTotal;
    QString m_effectiveLine;
    bool m_saving = false;
};

} // namespace vq::settings
