/*
 * Merges a fresh list of named-value maps into the list a view already shows, and announces the
 * steps as model signals. setRows() gives the incoming rows identities, drops the rows whose
 * identity is gone, then walks the places in order, inserting, moving or updating until both lists
 * agree. rows_ and ids_ run in parallel, so a step that reorders or resizes one does the same to
 * the other before its end call. changedRoles() narrows an update to the roles a view has to read
 * again through data().
 */
#include "model/ModelRows.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace lumvane::shell {

ModelRows::ModelRows(QByteArrayList roles, QObject* parent, QByteArrayList keys)
    : QAbstractListModel(parent), roles_(std::move(roles)) {
    // With neither keys nor roles, keys_ stays empty and a row's identity is just its position:
    // "0", "1", "2".
    if (keys.isEmpty() && !roles_.isEmpty())
        keys.push_back(roles_.front());
    for (const auto& key : keys)
        keys_.push_back(QString::fromUtf8(key));
}

int ModelRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ModelRows::data(const QModelIndex& index, int role) const {
    // Column n answers to Qt::UserRole + n, the numbering roleNames() gives out. Built-in roles
    // such as Qt::DisplayRole lie below Qt::UserRole, so they make a negative column and get an
    // empty value.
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

std::vector<QString> ModelRows::identities(const std::vector<QVariantMap>& rows) const {
    std::vector<QString> ids;
    ids.reserve(rows.size());
    QHash<QString, int> seen;
    for (const auto& row : rows) {
        QString key;
        // The separator keeps the borders between values: without it "ab", "c" and "a", "bc" would
        // both join to "abc".
        for (const auto& name : keys_)
            key += row.value(name).toString() + QChar(0x1f);
        // The count starts at 0 for each key, so two rows with the key value x end in 0 and 1, in
        // list order.
        ids.push_back(key + QString::number(seen[key]++));
    }
    return ids;
}

QList<int> ModelRows::changedRoles(const QVariantMap& before, const QVariantMap& after) const {
    QList<int> changed;
    for (int column = 0; column < roles_.size(); ++column) {
        const auto name = QString::fromUtf8(roles_[column]);
        if (before.value(name) != after.value(name))
            changed.push_back(Qt::UserRole + column);
    }
    return changed;
}

void ModelRows::setRows(std::vector<QVariantMap> rows) {
    const int countBefore = count();
    auto ids = identities(rows);
    QHash<QString, std::size_t> wanted;
    for (std::size_t i = 0; i < ids.size(); ++i)
        wanted.insert(ids[i], i);
    const bool keepsAny =
        std::any_of(ids_.begin(), ids_.end(), [&](const QString& id) { return wanted.contains(id); });

    // Nothing in common: one reset is cheaper than a removal and an insertion per row.
    if (!keepsAny && !rows_.empty() && !rows.empty()) {
        beginResetModel();
        rows_ = std::move(rows);
        ids_ = std::move(ids);
        endResetModel();
        if (count() != countBefore)
            Q_EMIT countChanged();
        return;
    }

    // Rows that went, from the end so the earlier indices hold, each run of them at once.
    for (auto i = rows_.size(); i-- > 0;) {
        // With old rows A B C D E and A and D wanted, E goes alone as 4..4, then B and C together
        // as 1..2. Setting i to the run's start lets the loop go on at the kept row before it.
        if (wanted.contains(ids_[i]))
            continue;
        auto first = i;
        while (first > 0 && !wanted.contains(ids_[first - 1]))
            --first;
        const auto from = static_cast<std::ptrdiff_t>(first);
        const auto to = static_cast<std::ptrdiff_t>(i) + 1;
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(i));
        rows_.erase(rows_.begin() + from, rows_.begin() + to);
        ids_.erase(ids_.begin() + from, ids_.begin() + to);
        endRemoveRows();
        i = first;
    }
    // Taken after the removals, so it holds the survivors, each of which has a place in the new
    // list.
    const QSet<QString> present(ids_.begin(), ids_.end());

    // Then each place in turn: the row already there, one moved up from further down, or a run
    // of new ones.
    for (std::size_t place = 0; place < ids.size();) {
        // Places before this one already match the new list. Old A B C and new C D A: B was
        // removed, C moves up from 1 to 0, D is inserted at 1, and A is then in place.
        const auto at = static_cast<std::ptrdiff_t>(place);
        if (!present.contains(ids[place])) {
            auto end = place + 1;
            while (end < ids.size() && !present.contains(ids[end]))
                ++end;
            const auto stop = static_cast<std::ptrdiff_t>(end);
            beginInsertRows({}, static_cast<int>(place), static_cast<int>(end) - 1);
            rows_.insert(rows_.begin() + at, std::make_move_iterator(rows.begin() + at),
                         std::make_move_iterator(rows.begin() + stop));
            ids_.insert(ids_.begin() + at, ids.begin() + at, ids.begin() + stop);
            endInsertRows();
            place = end;
            continue;
        }
        if (ids_[place] != ids[place]) {
            // The wanted row survived and is not among the places already settled, so it is found
            // further down. Rotating the range shifts the rows between by one and keeps their
            // order.
            const auto found = std::find(ids_.begin() + at, ids_.end(), ids[place]);
            const auto from = found - ids_.begin();
            beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, static_cast<int>(place));
            std::rotate(rows_.begin() + at, rows_.begin() + from, rows_.begin() + from + 1);
            std::rotate(ids_.begin() + at, found, found + 1);
            endMoveRows();
        }
        // Compared before the new map replaces the old one, and announced after it, so a view that
        // reads back on the signal gets the new values.
        const auto roles = changedRoles(rows_[place], rows[place]);
        rows_[place] = std::move(rows[place]);
        if (!roles.isEmpty())
            Q_EMIT dataChanged(index(static_cast<int>(place)), index(static_cast<int>(place)), roles);
        ++place;
    }
    if (count() != countBefore)
        Q_EMIT countChanged();
}

}  // namespace lumvane::shell
