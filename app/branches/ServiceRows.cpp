/*
 * Holds the JSON rows a service GET answered, and shows them through the role names each screen
 * passes in and its roleData. loadRows sets loading, clears the error and emits changed before
 * asking; only the latest request's answer fills the rows or the error.
 */
#include "ServiceRows.h"

#include "CloudApi.h"

#include <QJsonArray>

namespace vq::branches {

// Gives an empty env when no CatalogueContext exists.
catalogue::CatalogueEnv programEnv()
{
    const auto* context = catalogue::CatalogueContext::instance();
    return context ? context->env() : catalogue::CatalogueEnv {};
}

ServiceRows::ServiceRows(QHash<int, QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

int ServiceRows::rowCount(const QModelIndex& parent) const
{
    // The list is flat: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ServiceRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    return roleData(m_rows[index.row()], role);
}

void ServiceRows::loadRows(
    CloudApi& api, const QString& path, const CloudQuery& query, const QString& fallback, FailureText failureText)
{
    m_loading = true;
    m_loadError.clear();
    emit changed();
    // Only the latest load shows: an earlier answer arriving late is dropped.
    const int generation = ++m_generation;
    api.get(path, query, this, [this, generation, fallback, failureText](const CloudResult& result) {
        // Loads 1 and 2 are started, then answer 1 arrives: 1 != 2, so it is dropped and loading
        // stays true until answer 2.
        if (generation != m_generation)
            return;
        m_loading = false;
        if (result.ok()) {
            QList<QJsonObject> rows;
            for (const QJsonValue& v : result.value.toArray())
                rows.append(v.toObject());
            setRows(std::move(rows));
        } else {
            // A failed load keeps the earlier rows and only sets the error.
            m_loadError = failureText ? failureText(*result.failure) : QString();
            if (m_loadError.isEmpty())
                m_loadError = CloudApi::message(*result.failure, fallback);
        }
        emit changed();
    });
}

void ServiceRows::setRows(QList<QJsonObject> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ServiceRows::putFirst(const QJsonObject& row)
{
    QList<QJsonObject> rows = m_rows;
    // Rows are matched on the "id" value, so an earlier copy is replaced rather than shown twice.
    rows.removeIf([&](const QJsonObject& r) { return r.value(u"id") == row.value(u"id"); });
    rows.prepend(row);
    setRows(std::move(rows));
}

} // namespace vq::branches
