#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/TreeSnapshot.h"

namespace lumvane::input {

// The short references ("e" and a number) that tree replies give to elements, one table per
// simulator. A reference stays valid while its element keeps its identity and its content (role,
// label and identifier); resolving says when it left or changed instead of giving another element.
// Each table names at most 5000 elements, the oldest numbers forgotten first. The application owns
// one set of tables, shared by the tree route and taps by reference. Thread-safe: one lock guards
// every table and is held for lookups only.
class ElementRefs {
  public:
    static constexpr std::size_t kLimit = 5000;

    // What a reference names in a fresh tree.
    struct Resolution {
        enum class Kind {
            found,      // `element` is its element in the fresh tree
            gone,       // its element left the tree or changed its content
            forgotten,  // its number was pruned from the table
            unknown,    // malformed, never given for this simulator, or 0
        };
        Kind kind = Kind::unknown;
        std::optional<TreeElement> element;
    };

    // The references of `elements`, in order; numbers an element not seen with this content
    // before, then prunes the simulator's table to the limit.
    std::vector<std::string> refs(const std::vector<TreeElement>& elements, const std::string& udid);

    // What `ref` names among `elements` of a fresh read of `udid`. Changes no table.
    Resolution resolve(std::string_view ref, const std::string& udid,
                       const std::vector<TreeElement>& elements);

    // The role, label and identifier of an element, joined by U+001F.
    static std::string content(const TreeElement& element);

  private:
    struct Named {
        ElementIdentity identity;
        std::string content;
    };
    struct Table {
        std::int64_t next = 1;
        std::int64_t oldest = 1;
        std::unordered_map<ElementIdentity, std::int64_t> byIdentity;
        std::map<std::int64_t, Named> named;

        std::int64_t number(const TreeElement& element);
        void prune(std::size_t limit);
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Table> tables_;  // Guarded by mutex_.
};

}  // namespace lumvane::input
