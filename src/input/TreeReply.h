#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "input/InputRefusal.h"
#include "input/TreeSnapshot.h"

namespace lumvane::input {

// The body of a successful "GET /api/tree": the app in front and its on-screen elements, each with
// its reference, role, texts, rounded frame and depth. A plain value.
struct TreeReply {
    // The rounded frame, relative to the top-left corner of the app's frame.
    struct Frame {
        std::int64_t across = 0;
        std::int64_t down = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    struct Element {
        std::string ref;
        std::string role;
        std::optional<std::string> label;       // absent when none or empty
        std::optional<std::string> value;       // absent when none or empty
        std::optional<std::string> identifier;  // absent when none or empty
        Frame frame;
        std::int64_t depth = 1;
        std::optional<bool> isEnabled;  // false, present only for a disabled element
        std::optional<bool> isFocused;  // true, present only for the focused element

        static Element make(const TreeElement& element, std::string ref);
    };

    AppInFront app;
    std::vector<Element> elements;
    std::optional<bool> isTruncated;  // true, present only when the walk stopped at its limit

    // Pairs the elements with their references, in order. Requires: lists of the same length.
    static std::vector<Element> pairElements(const std::vector<TreeElement>& elements,
                                             const std::vector<std::string>& refs);

    // A snapshot for an answer that holds one; otherwise the refusal: noAnswer → noTree,
    // appWithoutElements → reopenApp.
    static std::variant<TreeSnapshot, InputRefusal> make(const TreeAnswer& answer);

    // {"app": {"name", "processID", "identifier"?}, "elements": [...], "isTruncated"?}, keys in
    // that order; each element {"ref", "role", "label"?, "value"?, "identifier"?, "frame":
    // {"across", "down", "width", "height"}, "depth", "isEnabled"?, "isFocused"?}.
    nlohmann::ordered_json json() const;
};

}  // namespace lumvane::input
