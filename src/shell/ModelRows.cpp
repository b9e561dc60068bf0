/*
 * Serves a list of named-value rows to the views, translating role numbers into row keys and
 * swapping the whole list on each change.
 */
#include "shell/ModelRows.h"

namespace lumvane::shell {

ModelRows::ModelRows(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int ModelRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ModelRows::data(const QModelIndex& index, int role) const {
    // Roles count up from Qt::UserRole in the order of roles_, as in roleNames(): with roles "a"
    // and "b", Qt::UserRole + 1 reads key "b". Built-in roles below it give a negative column and
    // an empty value.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles_.size())
        return {};
    return rows_[static_cast<std::size_t>(index.row())].value(QString::fromUtf8(roles_[column]));
}

QHash<int, QByteArray> ModelRows::roleNames() const {
    QHash<int, QByteArray> names;
    for (int column = 0; column < roles_.size(); ++column)
        names.insert(Qt::UserRole + column, roles_[column]);
    return names;
}

QVariantMap ModelRows::get(int row) const {
    if (row < 0 || row >= count())
        return {};
    return rows_[static_cast<std::size_t>(row)];
}

void ModelRows::setRows(std::vector<QVariantMap> rows) {
    // Compared before the move empties `rows`; the signal waits until the reset ends, so listeners
    // read the new count.
    const bool isResized = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (isResized)
        Q_EMIT countChanged();
}

}  // namespace lumvane::shell
