#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::platform {

// What a device's general pasteboard holds: one item, given under one or more types, and the count
// of changes, which every change moves on (setting the same text again included). Text is held
// under the four text types; anything else under its own type. Thread rule: a plain value.
class PasteboardContents {
  public:
    // The types text is given under.
    static const std::vector<std::string>& textTypes();

    // Replaces the contents with `text` (UTF-8).
    void setText(std::string text);
    // Replaces the contents with `data` of one type; a text type's data must be UTF-8 text.
    // False, changing nothing, when it is not.
    bool setData(const std::string& type, std::string data);
    void clear();

    // The text, when the item has any.
    std::optional<std::string> text() const;
    // The item's types, sorted, each once.
    std::vector<std::string> types() const;
    std::uint64_t changeCount() const { return changeCount_; }

  private:
    struct Representation {
        std::string type;
        std::string data;
    };
    std::vector<Representation> item_;
    std::uint64_t changeCount_ = 0;
};

}  // namespace lumvane::platform
