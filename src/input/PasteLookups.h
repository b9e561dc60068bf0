#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "simulators/SimulatorDriver.h"

namespace lumvane::input {

using simulators::ScreenPoint;

// Where pasting touches: the focused text field and the edit menu's Paste item, found in a snapshot
// of the simulator's accessibility tree. A snapshot gives `screen` (width, height) and `elements`
// in breadth-first order, each with `role`, optional `label`, `frame` (x, y, width, height in the
// screen's points), `depth` and `isFocused`. Points are fractions of the screen, as page positions.

// The middle of the part of `frame` on the screen; none when no part of it is.
template <typename Frame>
std::optional<ScreenPoint> visibleMiddle(const Frame& frame, double screenWidth, double screenHeight) {
    const double left = std::max(frame.x, 0.0);
    const double top = std::max(frame.y, 0.0);
    const double right = std::min(frame.x + frame.width, screenWidth);
    const double bottom = std::min(frame.y + frame.height, screenHeight);
    if (!(right - left > 0) || !(bottom - top > 0))
        return std::nullopt;
    return ScreenPoint{(left + right) / 2 / screenWidth, (top + bottom) / 2 / screenHeight};
}

// The focused field: the first focused element, when any part of it is on the screen.
template <typename Snapshot>
std::optional<ScreenPoint> focusedPoint(const Snapshot& snapshot) {
    const auto focused = std::find_if(snapshot.elements.begin(), snapshot.elements.end(),
                                      [](const auto& element) { return element.isFocused; });
    if (focused == snapshot.elements.end())
        return std::nullopt;
    return visibleMiddle(focused->frame, snapshot.screen.width, snapshot.screen.height);
}

// The Paste item: among the elements labelled with one of `titles`, the static texts when there
// are any; of those the shallowest, the later one on a tie; when any part of it is on the screen.
template <typename Snapshot>
std::optional<ScreenPoint> pasteItemPoint(const std::set<std::string>& titles, const Snapshot& snapshot) {
    const auto isCandidate = [&titles](const auto& element) {
        return element.label && titles.contains(*element.label);
    };
    const bool anyStaticText = std::any_of(
        snapshot.elements.begin(), snapshot.elements.end(),
        [&](const auto& element) { return isCandidate(element) && element.role == "staticText"; });
    const typename decltype(snapshot.elements)::value_type* chosen = nullptr;
    for (const auto& element : snapshot.elements) {
        if (!isCandidate(element) || (anyStaticText && element.role != "staticText"))
            continue;
        if (chosen == nullptr || element.depth <= chosen->depth)
            chosen = &element;
    }
    if (chosen == nullptr)
        return std::nullopt;
    return visibleMiddle(chosen->frame, snapshot.screen.width, snapshot.screen.height);
}

// One read of the tree boiled down to what pasting needs.
struct PasteTreeView {
    std::optional<ScreenPoint> focusedField;
    std::optional<ScreenPoint> pasteItem;
    // The app in front showed no elements: the read answered, but with neither point.
    bool isAppWithoutElements = false;
};

// What typing's paste runs need of the accessibility tree. Installed at start-up by whoever reads
// the tree; without it every wait ends with nothing. Thread-safe.
class PasteTreeReads {
  public:
    virtual ~PasteTreeReads() = default;
    // The runtime's titles of the Paste item, in its languages.
    virtual std::set<std::string> pasteTitles(const std::string& udid) = 0;
    // One read of the tree of `udid`: the focused field and the Paste item titled with one of
    // `titles`, or a view that says the app in front showed no elements; nothing when the tree did
    // not answer. Blocking; reads of one simulator never
    // overlap.
    virtual std::optional<PasteTreeView> read(const std::string& udid,
                                              const std::set<std::string>& titles) = 0;
};

}  // namespace lumvane::input
