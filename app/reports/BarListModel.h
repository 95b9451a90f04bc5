#pragma once

// Rows of a bar chart or a figure list: a label, a line under it, the amount as read, and
// the bar's length as a share of the longest (0 to 1). Amounts arrive already formatted:
// the screens never see a number they could add up wrongly.

#include <QAbstractListModel>
#include <QColor>
#include <QQmlEngine>

namespace vq::reports {

struct BarRow {
    QString label;
    QString detail;
    QString amount;
    double fraction = 0;
    QColor colour;
    QStringList cells; // for table rows
};

class BarListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { LabelRole = Qt::UserRole + 1, DetailRole, AmountRole, FractionRole, ColourRole, CellsRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    const QList<BarRow>& rows() const { return m_rows; }
    void setRows(QList<BarRow> rows);

signals:
    void countChanged();

private:
    QList<BarRow> m_rows;
};

} // namespace vq::reports
