#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantMap>
#include <vector>

namespace lumvane::shell {

// A list the views bind to: rows of named values. The role names are the keys of the rows. A new
// list is merged into the old one by the rows' identities, the values of `keys` (the first role
// when none is given): rows that went are removed, rows that came are inserted, rows that moved
// are moved and changed values are announced, so a view keeps its delegates and its scroll
// position. Main thread.
class ModelRows final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    ModelRows(QByteArrayList roles, QObject* parent, QByteArrayList keys = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    // The row at `row` as a map; an empty map outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;

    void setRows(std::vector<QVariantMap> rows);

  Q_SIGNALS:
    void countChanged();

  private:
    // Each row's identity; the n-th row sharing a key gets its own, so identities never repeat.
    std::vector<QString> identities(const std::vector<QVariantMap>& rows) const;
    // The roles whose values differ between `before` and `after`.
    QList<int> changedRoles(const QVariantMap& before, const QVariantMap& after) const;

    QByteArrayList roles_;
    QStringList keys_;
    std::vector<QVariantMap> rows_;
    std::vector<QString> ids_;
};

}  // namespace lumvane::shell
