#pragma once

// The colours and display font every screen reads through Theme.qml. They follow the
// signed-in business's `themeId` and `typography`; the branding tab may show another
// choice for a while (a preview), and ending it brings the saved one back. Unknown or
// absent ids show the default palette and typography.

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <optional>

namespace vq {

class AuthStore;

class BrandTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString paletteId READ paletteId NOTIFY changed)
    Q_PROPERTY(QString typographyId READ typographyId NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor focusRing READ primary NOTIFY changed)
    Q_PROPERTY(QColor sidebarPrimary READ primary NOTIFY changed)
    Q_PROPERTY(QColor sidebarOnPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor sidebarRing READ primary NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor soft READ soft NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QString displayFont READ displayFont NOTIFY changed)

public:
    // `auth` may be empty: the theme then stays on the defaults until apply().
    explicit BrandTheme(AuthStore* auth = nullptr, QObject* parent = nullptr);
    static BrandTheme* create(QQmlEngine*, QJSEngine*);
    static void setInstance(BrandTheme* theme);
    static BrandTheme* instance();

    // The font every text uses unless it is a heading.
    static QString bodyFont();

    QString paletteId() const { return m_palette; }
    QString typographyId() const { return m_typography; }
    QColor primary() const { return m_primary; }
    QColor onPrimary() const { return m_onPrimary; }
    QColor accent() const { return m_accent; }
    QColor soft() const { return m_soft; }
    // The primary colour where it reads as text on a white surface, else the accent: a
    // gold or orange primary makes a fine button but an unreadable link.
    QColor ink() const { return m_ink; }
    QString displayFont() const { return m_displayFont; }

    bool previewing() const { return m_preview.has_value(); }
    // Shows this choice until endPreview(), whatever the business says meanwhile.
    Q_INVOKABLE void preview(const QString& themeId, const QString& typography);
    // Back to the business's saved theme.
    Q_INVOKABLE void endPreview();
    // Shows the business's theme (unless a preview is showing).
    void applyBusiness();

signals:
    void changed();

private:
    void show(const QString& themeId, const QString& typography);

    AuthStore* m_auth;
    std::optional<std::pair<QString, QString>> m_preview;
    QString m_palette;
    QString m_typography;
    QColor m_primary;
    QColor m_onPrimary;
    QColor m_accent;
    QColor m_soft;
    QColor m_ink;
    QString m_displayFont;
};

} // namespace vq
