/*
 * Holds short messages in a list model for QML. success and error append a toast with a fresh id
 * and start a timer that removes it by that id after kLifetimeMs, while dismiss can remove it
 * sooner. Removal searches by id because rows shift as older toasts leave.
 */
#include "Toasts.h"

#include <QTimer>

namespace vq {

namespace {
Toasts* s_instance = nullptr;
}

Toasts::Toasts(QObject* parent)
    : QAbstractListModel(parent)
{
}

Toasts* Toasts::create(QQmlEngine*, QJSEngine*)
{
    // Hands QML the instance given to setInstance, marked as owned by C++ so the JS engine never
    // deletes it; with none set it returns null.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void Toasts::setInstance(Toasts* toasts) { s_instance = toasts; }
Toasts* Toasts::instance() { return s_instance; }

void Toasts::success(const QString& text) { show(QStringLiteral("success"), text); }
void Toasts::error(const QString& text) { show(QStringLiteral("error"), text); }

void Toasts::show(const QString& type, const QString& text)
{
    // Ids only grow, so a timer whose toast was already dismissed finds nothing.
    const int id = m_nextId++;
    beginInsertRows({}, m_toasts.size(), m_toasts.size());
    m_toasts.append({id, type, text});
    endInsertRows();
    // Precise, so that a toast stays its full four seconds rather than up to 5 % less.
    QTimer::singleShot(kLifetimeMs, Qt::PreciseTimer, this, [this, id] { dismiss(id); });
}

void Toasts::dismiss(int id)
{
    // An id that is already gone, such as a toast dismissed by hand before its timer fires, is
    // ignored.
    for (qsizetype i = 0; i < m_toasts.size(); ++i) {
        if (m_toasts[i].id == id) {
            beginRemoveRows({}, i, i);
            m_toasts.removeAt(i);
            endRemoveRows();
            return;
        }
    }
}

// A flat list: only the invalid root parent has rows.
int Toasts::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_toasts.size(); }

QVariant Toasts::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_toasts.size())
        return {};
    const Toast& t = m_toasts[index.row()];
    switch (role) {
    case IdRole: return t.id;
    case TypeRole: return t.type;
    case TextRole: return t.text;
    default: return {};
    }
}

QHash<int, QByteArray> Toasts::roleNames() const
{
    return {{IdRole, "toastId"}, {TypeRole, "type"}, {TextRole, "text"}};
}

} // namespace vq
