// simtree: prints the accessibility tree of the app in front of a device, one element a line,
// indented by depth, for looking at it beside a screenshot.
//   simtree <udid|booted>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/tools/ToolSupport.h"
#include "platform/system/PlatformRoot.h"

namespace {

using namespace lumvane::platform;

// Prints one element and then its children, depth first, so a parent's line comes before those of
// its subtree. `index` must be below tree.elements.size(); both callers check that before calling.
void print(const protocol::AccessibilityTreeReply& tree, std::uint32_t index, int depth) {
    const protocol::AxElement& element = tree.elements[index];
    char frame[96];
    // snprintf cuts the text at the buffer's size and still terminates it, so huge coordinates
    // shorten the line instead of overrunning `frame`.
    std::snprintf(frame, sizeof frame, "(%.1f, %.1f, %.1f × %.1f)", element.frame.x, element.frame.y,
                  element.frame.width, element.frame.height);
    // Two spaces for each level: a root, at depth 1, is indented by two and its children by four.
    // Optional parts that are absent add nothing, not even their separating space.
    std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << element.role
              << (element.subrole ? "/" + *element.subrole : "") << " #" << element.objectId << " "
              << (element.label ? "\"" + *element.label + "\" " : "")
              << (element.value ? "value \"" + *element.value + "\" " : "")
              << (element.identifier ? "id " + *element.identifier + " " : "") << frame
              << (element.enabled ? "" : " disabled") << (tree.focused == index ? " focused" : "") << "\n";
    for (const std::uint32_t child : element.children) {
        // Children are indexes into the flat element list, and one that points past its end is
        // skipped.
        if (child < tree.elements.size())
            print(tree, child, depth + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: simtree <udid|booted>\n";
        return 64;
    }
    auto connection = ServiceConnection::connect(platformPath(kServiceProgram));
    if (!connection) {
        std::cerr << "simtree: " << connection.error() << "\n";
        return 1;
    }
    // The argument goes to the service as typed, so "booted" is not resolved here.
    const auto tree = ask<protocol::AccessibilityTree>(**connection, "simtree", {argv[1], 0});
    if (!tree)
        return 1;
    std::cout << "app \"" << tree->appName << "\" pid " << tree->pid << " frame (" << tree->appFrame.x << ", "
              << tree->appFrame.y << ", " << tree->appFrame.width << " × " << tree->appFrame.height << ")\n";
    for (const std::uint32_t root : tree->roots) {
        // Roots start at depth 1 so that they sit indented under the app's line.
        if (root < tree->elements.size())
            print(*tree, root, 1);
    }
    return 0;
}
