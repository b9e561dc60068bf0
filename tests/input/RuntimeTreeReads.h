/*
 * Reads the accessibility tree of the app in front over the runtime service and flattens it into a
 * list of elements with depths. The paste lookups and the wait for an empty text field both build
 * on that one reading: the first derives the focused point and the paste item's point from a
 * single snapshot, the second takes a new snapshot every round. Each reading opens its own
 * connection, and a failed connection or call comes back as no snapshot.
 */
#pragma once

#include <cctype>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SnapshotShape.h"
#include "input/PasteLookups.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"

namespace lumvane::input::testing {

// The runtime's accessibility tree of the app in front, read through the runtime service and
// shaped as a snapshot: enough for the paste lookups, and for reading a field's value.
inline std::optional<ShapeSnapshot> readSnapshot(const std::string& udid) {
    auto connection = platform::ServiceConnection::connect({});
    if (!connection)
        return std::nullopt;
    const auto tree = platform::protocol::call<platform::protocol::AccessibilityTree>(
        **connection, platform::protocol::AccessibilityTreeRequest{udid, 0}, std::chrono::seconds(4));
    if (!tree)
        return std::nullopt;
    ShapeSnapshot snapshot;
    snapshot.screen = {tree->appFrame.width, tree->appFrame.height};
    std::vector<std::pair<std::uint32_t, std::int64_t>> queue;
    for (const auto root : tree->roots)
        queue.emplace_back(root, 1);
    // Walks breadth first and by index, because the loop appends children to the queue it is
    // running through. The entry is copied out for the same reason: growth may move the queue's
    // storage.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const auto [index, depth] = queue[next];
        // An index past the element table is skipped, and its subtree with it.
        if (index >= tree->elements.size())
            continue;
        const auto& element = tree->elements[index];
        // A subrole wins over the role, and the first two characters go: "AXTextField" becomes
        // "textField", while a subrole "AXSecureTextField" becomes "secureTextField" and so is no
        // match for emptyTextField.
        std::string role = element.subrole.value_or(element.role).substr(2);
        role[0] = static_cast<char>(std::tolower(role[0]));
        snapshot.elements.push_back(
            {role,
             element.label,
             {element.frame.x, element.frame.y, element.frame.width, element.frame.height},
             depth,
             tree->focused == index,
             element.value});
        for (const auto child : element.children)
            queue.emplace_back(child, depth + 1);
    }
    return snapshot;
}

class RuntimeTreeReads final : public PasteTreeReads {
  public:
    std::set<std::string> pasteTitles(const std::string&) override { return {"Paste"}; }
    std::optional<PasteTreeView> read(const std::string& udid, const std::set<std::string>& titles) override {
        const auto snapshot = readSnapshot(udid);
        if (!snapshot)
            return std::nullopt;
        return PasteTreeView{focusedPoint(*snapshot), pasteItemPoint(titles, *snapshot)};
    }
};

// The middle of the first empty text field of the app in front, once it shows one within 5 s.
inline std::optional<ScreenPoint> emptyTextField(const std::string& udid) {
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        const auto snapshot = readSnapshot(udid);
        // A failed reading counts as an empty list, so the next round tries again. The list is a
        // temporary that the range-for keeps alive until its loop ends.
        for (const auto& element : snapshot ? snapshot->elements : std::vector<ShapeElement>{}) {
            if (element.role == "textField" && element.value.value_or("").empty())
                return visibleMiddle(element.frame, snapshot->screen.width, snapshot->screen.height);
        }
    }
    return std::nullopt;
}

}  // namespace lumvane::input::testing
