/*
 * Declares the two list models and the page that owns them. QML reads the models once, since they
 * are CONSTANT, and follows the chosen ids, the save gate and the label through changed.
 */
#pragma once

// The "Branding" tab `app-branding-settings`: the palettes and typographies. Choosing one
// shows it on the whole program at once (a preview); leaving the tab shows the saved
// theme again. "Save theme" goes through the pending settings.

#include "SettingsContext.h"

#include <QAbstractListModel>
#include <QQmlEngine>

namespace vq::settings {

class PaletteRows : public QAbstractListModel {
    Q_OBJECT
public:
    // Roles start above Qt::UserRole so they do not clash with Qt's own; roleNames gives them the
    // names QML delegates use.
    enum Role { IdRole = Qt::UserRole + 1, NameRole, SwatchesRole, ChosenRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Marks the row with this id as chosen; an id not in the list leaves no row chosen.
    void choose(const QString& id);

private:
    QString m_chosen;
};

class TypographyRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, DescriptionRole, FontRole, ChosenRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void choose(const QString& id);

private:
    QString m_chosen;
};

class BrandingPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractListModel* palettes READ palettes CONSTANT)
    Q_PROPERTY(QAbstractListModel* typographies READ typographies CONSTANT)
    Q_PROPERTY(QString paletteId READ paletteId NOTIFY changed)
    Q_PROPERTY(QString typographyId READ typographyId NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

public:
    explicit BrandingPage(QObject* parent = nullptr);
    BrandingPage(SettingsEnv env, QObject* parent = nullptr);
    // Leaving the tab shows the saved theme again.
    ~BrandingPage() override;

    // The models are members, so these pointers live exactly as long as the page.
    QAbstractListModel* palettes() { return &m_palettes; }
    QAbstractListModel* typographies() { return &m_typographies; }
    QString paletteId() const { return m_palette; }
    QString typographyId() const { return m_typography; }
    bool canSave() const;
    bool saving() const { return m_saving; }
    QString saveLabel() const { return m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save theme"); }

    Q_INVOKABLE void choosePalette(const QString& id);
    Q_INVOKABLE void chooseTypography(const QString& id);
    Q_INVOKABLE void save();

signals:
    void changed();

private:
    void chosen();

    SettingsEnv m_env;
    PaletteRows m_palettes;
    TypographyRows m_typographies;
    // Set through the fallback at construction and later only to ids that pass isPaletteId.
    QString m_palette;
    QString m_typography;
    bool m_saving = false;
};

} // namespace vq::settings
