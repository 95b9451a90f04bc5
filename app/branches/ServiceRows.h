#pragma once

// What the branch screens share: a list of records the service answered (branches,
// branch prices, transfers), shown through roles, loaded with "Loading…" and the
// service's message on failure, and the program's catalogue services for screens that
// QML builds.

#include "CatalogueContext.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QQmlEngine>

#include <functional>

namespace vq {
class CloudApi;
struct CloudQuery;
struct CloudFailure;
} // namespace vq

namespace vq::branches {

// The program's catalogue services, or none before they are built (tests hand theirs).
catalogue::CatalogueEnv programEnv();

class ServiceRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return m_roles; }

    const QList<QJsonObject>& rows() const { return m_rows; }
    bool loading() const { return m_loading; }
    // The last load's failure in the service's words (or the screen's); empty otherwise.
    const QString& loadError() const { return m_loadError; }

signals:
    void changed();

protected:
    ServiceRows(QHash<int, QByteArray> roles, QObject* parent);

    // The value of one role for a row.
    virtual QVariant roleData(const QJsonObject& row, int role) const = 0;

    // What a failed load says; the default is the service's message, else `fallback`.
    using FailureText = std::function<QString(const CloudFailure&)>;
    // GETs `path`, whose answer is the list, and shows it; `changed` is emitted when the
    // load starts and when it ends.
    void loadRows(CloudApi& api, const QString& path, const CloudQuery& query, const QString& fallback,
        FailureText failureText = {});
    void setRows(QList<QJsonObject> rows);
    // Puts the record first, dropping an earlier copy with the same `id`.
    void putFirst(const QJsonObject& row);

private:
    QHash<int, QByteArray> m_roles;
    QList<QJsonObject> m_rows;
    bool m_loading = false;
    QString m_loadError;
    int m_generation = 0;
};

} // namespace vq::branches
