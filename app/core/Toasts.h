#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>

namespace vq {

// Short messages at the top of the window. Each one leaves by itself after 4 s.
class Toasts : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr int kLifetimeMs = 4000;
    enum Role { IdRole = Qt::UserRole + 1, TypeRole, TextRole };

    explicit Toasts(QObject* parent); // see AuthStore: QML must use create()
    static Toasts* create(QQmlEngine*, QJSEngine*);
    static void setInstance(Toasts* toasts);
    static Toasts* instance();

    Q_INVOKABLE void success(const QString& text);
    Q_INVOKABLE void error(const QString& text);
    Q_INVOKABLE void dismiss(int id);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    struct Toast {
        int id;
        QString type;
        QString text;
    };
    const QList<Toast>& toasts() const { return m_toasts; }

private:
    void show(const QString& type, const QString& text);

    QList<Toast> m_toasts;
    int m_nextId = 0;
};

} // namespace vq
