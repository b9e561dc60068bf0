#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumvane::input {

// One reading of a simulator's accessibility tree: the app in front, the size of its frame and its
// on-screen elements in breadth-first order, or why there is none. Plain values, copied freely
// between threads.

// Which element of which process, as the translator names it.
struct ElementIdentity {
    std::int32_t processID = 0;
    std::uint64_t objectID = 0;

    bool operator==(const ElementIdentity&) const = default;
};

// A rectangle of doubles: origin x, origin y, width, height.
struct ElementFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ElementFrame&) const = default;
};

// One accessibility element.
struct TreeElement {
    ElementIdentity identity;
    std::string role;                       // the role word (roleName), never empty
    std::optional<std::string> label;       // "AXDescription"
    std::optional<std::string> value;       // "AXValue", a number in its string form
    std::optional<std::string> identifier;  // "AXIdentifier"
    ElementFrame frame;                     // relative to the top-left corner of the app's frame
    std::int64_t depth = 1;                 // 1 for the app's direct children
    bool isEnabled = true;
    bool isFocused = false;

    bool operator==(const TreeElement&) const = default;
};

// The app that owns the tree. `identifier` is always none in a snapshot; the tree reply fills it.
struct AppInFront {
    std::string name;            // the app element's "AXDescription", empty when it has none
    std::int32_t processID = 0;  // 0 when the app element has no identity
    std::optional<std::string> identifier;

    bool operator==(const AppInFront&) const = default;
};

// The width and height of the app's frame.
struct ScreenSize {
    double width = 0;
    double height = 0;

    bool operator==(const ScreenSize&) const = default;
};

struct TreeSnapshot {
    AppInFront app;
    ScreenSize screen;
    std::vector<TreeElement> elements;  // breadth-first, only those that meet the screen
    bool isTruncated = false;           // the walk stopped at its limit with elements left unvisited

    bool operator==(const TreeSnapshot&) const = default;

    // The first element that has the focus, or none.
    std::optional<TreeElement> focused() const;

    // A hash of what a person sees change: the app's process, and per element its identity, role,
    // label, value and rounded frame, in order. Keyed at random once per process, so signatures
    // are compared only within one run. Leaves out the names, the screen size, the truncation and
    // each element's identifier, depth and flags.
    std::int64_t signature() const;
};

// One answer of a tree read.
struct TreeAnswer {
    enum class Kind {
        read,                // with a snapshot
        noAnswer,            // no device, token, translator or app element, or a request went unanswered
        appWithoutElements,  // the app in front has an empty frame or no children
    };

    Kind kind = Kind::noAnswer;
    TreeSnapshot snapshot;  // meaningful only for `read`

    static TreeAnswer read(TreeSnapshot snapshot) { return {Kind::read, std::move(snapshot)}; }
    static TreeAnswer noAnswer() { return {Kind::noAnswer, {}}; }
    static TreeAnswer appWithoutElements() { return {Kind::appWithoutElements, {}}; }

    bool isRead() const { return kind == Kind::read; }

    bool operator==(const TreeAnswer& other) const {
        return kind == other.kind && (kind != Kind::read || snapshot == other.snapshot);
    }
};

// Every frame coordinate that leaves the tree: 0 when not finite, else rounded to the nearest
// integer with halves away from zero, clamped to -1,000,000 .. 1,000,000.
std::int64_t roundedCoordinate(double x);

// The role word of a role and a subrole: the subrole when present and not empty, else the role,
// else "AXUnknown"; without a leading "AX" and with the first character lower-cased.
std::string roleName(const std::optional<std::string>& role, const std::optional<std::string>& subrole);

}  // namespace lumvane::input

template <>
struct std::hash<lumvane::input::ElementIdentity> {
    std::size_t operator()(const lumvane::input::ElementIdentity& identity) const noexcept {
        const std::uint64_t pid = static_cast<std::uint32_t>(identity.processID);
        return std::hash<std::uint64_t>()(identity.objectID ^ (pid * 0x9E3779B97F4A7C15ULL));
    }
};
