/*
 * Checks that ModelRows merges a new list into the old one instead of replacing it, so that views
 * keep their place. Lists are written as short texts, converted to rows, set twice on one model
 * and read back. Signal spies and persistent indexes taken between the two calls show how the
 * model got from the first list to the second, which the final content alone cannot tell.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "model/ModelRows.h"

namespace lumvane::shell {
namespace {

// Rows of an id and a value, written as "id=value" ("id" alone for the value 0).
std::vector<QVariantMap> rowsOf(const std::vector<std::string>& texts) {
    std::vector<QVariantMap> rows;
    for (const auto& text : texts) {
        // Without "=" the search gives npos, and substr then takes the whole text as the id.
        const auto split = text.find('=');
        const auto id = QString::fromStdString(text.substr(0, split));
        const int value = split == std::string::npos ? 0 : std::stoi(text.substr(split + 1));
        rows.push_back({{"id", id}, {"value", value}});
    }
    return rows;
}

// The reverse of rowsOf, so that a model's content can be compared with the texts of a case. A
// value of 0 is left out: "a=0" would come back as "a".
std::vector<std::string> textsOf(const ModelRows& rows) {
    std::vector<std::string> texts;
    for (int row = 0; row < rows.count(); ++row) {
        const auto map = rows.get(row);
        const int value = map.value("value").toInt();
        texts.push_back(map.value("id").toString().toStdString() +
                        (value == 0 ? "" : "=" + std::to_string(value)));
    }
    return texts;
}

// A new list is merged by identity: every kept row stays the same row for the views (its
// persistent index follows it), only changed values are announced, and the list is reset only
// when nothing is kept.
TEST(ModelRowsTest, ANewListIsMergedRowByRow) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
        // The number of dataChanged signals expected, one for each kept row whose value differs.
        // Moved, inserted and removed rows do not count.
        int changedRows;
        bool isReset;
    };
    // In "mixed", b and d are kept, a and c go, e and f come, and only b changes. In
    // "sameKeyTwice" the second "a" is matched with the second "a" of the new list, which gives
    // one change and one insertion. Filling or emptying the list is no reset, though no row is
    // kept.
    const Case cases[] = {
        {"same", {"a", "b", "c"}, {"a", "b", "c"}, 0, false},
        {"oneValueChanged", {"a", "b", "c"}, {"a", "b=2", "c"}, 1, false},
        {"insertedInTheMiddle", {"a", "c"}, {"a", "b", "c"}, 0, false},
        {"insertedAtBothEnds", {"b"}, {"a", "b", "c", "d"}, 0, false},
        {"removedInTheMiddle", {"a", "b", "c"}, {"a", "c"}, 0, false},
        {"removedAtBothEnds", {"a", "b", "c", "d"}, {"b", "c"}, 0, false},
        {"lastMovedFirst", {"a", "b", "c"}, {"c", "a", "b"}, 0, false},
        {"reversedAndChanged", {"a", "b", "c"}, {"c=3", "b", "a=1"}, 2, false},
        {"mixed", {"a", "b", "c", "d"}, {"e", "d", "b=5", "f"}, 1, false},
        {"sameKeyTwice", {"a", "a"}, {"a", "b", "a=1"}, 1, false},
        {"fromEmpty", {}, {"a", "b"}, 0, false},
        {"toEmpty", {"a", "b"}, {}, 0, false},
        {"nothingKept", {"a", "b"}, {"c", "d"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRows rows({"id", "value"}, nullptr);
        // Attached before the first setRows, so it follows the model through both calls and aborts
        // the run if the row signals do not fit the content.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        rows.setRows(rowsOf(c.before));
        // Holds the first row of each id, since emplace ignores a repeated key.
        std::map<QString, QPersistentModelIndex> kept;
        for (int row = 0; row < rows.count(); ++row)
            kept.emplace(rows.get(row).value("id").toString(), QPersistentModelIndex(rows.index(row)));
        // The spies start after the first list is set, so they count only the signals of the
        // merge.
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&rows, &ModelRows::countChanged);

        rows.setRows(rowsOf(c.after));
        EXPECT_EQ(textsOf(rows), c.after);
        EXPECT_EQ(resets.count(), c.isReset ? 1 : 0);
        EXPECT_EQ(changes.count(), c.changedRows);
        // One signal per merge, however many rows come: from "b" to four rows it is sent once.
        // With equal sizes it is not sent at all, even if rows were exchanged.
        EXPECT_EQ(counts.count(), c.before.size() == c.after.size() ? 0 : 1);
        // A reset invalidates every persistent index, so there are no rows to follow.
        if (c.isReset)
            continue;
        for (const auto& [id, index] : kept) {
            const auto at = std::find_if(c.after.begin(), c.after.end(), [&](const std::string& text) {
                return text.substr(0, text.find('=')) == id.toStdString();
            });
            if (at == c.after.end()) {
                // The index of a removed row must become invalid and not slip to a neighbour.
                EXPECT_FALSE(index.isValid()) << id.toStdString();
            } else {
                ASSERT_TRUE(index.isValid()) << id.toStdString();
                EXPECT_EQ(index.data(Qt::UserRole).toString(), id);
            }
        }
    }
}

// Rows are known by all their key roles: the same access under another simulator is another row.
TEST(ModelRowsTest, RowsAreKnownByAllTheirKeys) {
    // The third argument names the key roles. The title is not among them, so a new title changes
    // a row without making it another one.
    ModelRows rows({"kind", "simulatorID", "accessID", "title"}, nullptr,
                   {"kind", "simulatorID", "accessID"});
    const auto row = [](const char* kind, const char* simulator, const char* access, const char* title) {
        return QVariantMap{
            {"kind", kind}, {"simulatorID", simulator}, {"accessID", access}, {"title", title}};
    };
    rows.setRows({row("simulator", "A", "", "iPhone"), row("person", "", "ana", "Ana")});
    QPersistentModelIndex simulator(rows.index(0));
    QPersistentModelIndex person(rows.index(1));
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);

    rows.setRows({row("simulator", "A", "", "iPhone 16"), row("simulator", "B", "", "iPad"),
                  row("person", "", "ana", "Ana")});
    // Simulator B shares its kind and empty accessID with A and is still a new row. It pushes the
    // person from row 1 to row 2, and that index must follow.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(simulator.row(), 0);
    EXPECT_EQ(person.row(), 2);
    EXPECT_EQ(rows.get(0).value("title"), "iPhone 16");
}

}  // namespace
}  // namespace lumvane::shell
