#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantMap>
#include <vector>

namespace lumvane::shell {

// A list the views bind to: rows of named values, replaced as a whole when the model's list
// changes. The role names are the keys of the rows. Main thread.
class ModelRows final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    ModelRows(QByteArrayList roles, QObject* parent);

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
    QByteArrayList roles_;
    std::vector<QVariantMap> rows_;
};

}  // namespace lumvane::shell
