/*
 * Turns the app in front into a flat, breadth-first list of elements. readFrontmostTree takes the
 * app's attributes, passes the app's children to walkTree and then drops the elements that lie off
 * the screen. walkTree asks each node for its attributes in one request, has makeTreeElement
 * convert them and queues the children found in the same answer. Frames are shifted by the app
 * frame's origin during the walk, so the screen test afterwards can count from (0, 0).
 */
#include "input/TreeWalk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>

namespace lumvane::input {
namespace {

const std::vector<std::string> kAppAttributes{"AXDescription", "AXFrame", "AXChildren"};
const std::vector<std::string> kElementAttributes{"AXRole",       "AXSubrole", "AXDescription", "AXValue",
                                                  "AXIdentifier", "AXFrame",   "AXEnabled",     "AXChildren"};

template <typename T>
const T* attribute(const AttributeMap& attributes, std::string_view name) {
    // The map's transparent comparator lets find take the view without building a string. A value
    // of another type gives null just like a missing one, so callers treat both as absent.
    const auto found = attributes.find(name);
    return found != attributes.end() ? std::get_if<T>(&found->second) : nullptr;
}

std::optional<std::string> text(const AttributeMap& attributes, std::string_view name) {
    const auto* value = attribute<std::string>(attributes, name);
    return value ? std::optional(*value) : std::nullopt;
}

// A number in its shortest form: 3 for 3.0, 0.5 for 0.5.
std::string numberText(double number) {
    char buffer[32];
    // to_chars writes no terminating NUL, so the string has to be built from the range up to
    // `end`.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::vector<PlatformElementRef> children(const AttributeMap& attributes) {
    const auto* list = attribute<std::vector<PlatformElementRef>>(attributes, "AXChildren");
    return list ? *list : std::vector<PlatformElementRef>{};
}

// Whether the frame and the screen (0, 0, width, height) overlap by more than an edge.
bool meetsScreen(const ElementFrame& frame, const ScreenSize& screen) {
    // Clips the frame to the screen. With x -10, width 30 and a screen 400 wide, left is 0 and
    // right is 20, so it meets; at x 400 both are 400 and it does not. A frame without width or
    // height never meets the screen.
    const double left = std::max(frame.x, 0.0);
    const double top = std::max(frame.y, 0.0);
    const double right = std::min(frame.x + frame.width, screen.width);
    const double bottom = std::min(frame.y + frame.height, screen.height);
    return right - left > 0 && bottom - top > 0;
}

}  // namespace

TreeElement makeTreeElement(const AttributeMap& attributes, const ElementIdentity& identity,
                            std::int64_t depth, const std::optional<ElementIdentity>& focused,
                            const ElementFrame& appFrame) {
    TreeElement element;
    element.identity = identity;
    if (const auto* frame = attribute<ElementFrame>(attributes, "AXFrame"))
        element.frame = *frame;
    // An app at (100, 50) puts an element at (120, 80) at (20, 30).
    element.frame.x -= appFrame.x;
    element.frame.y -= appFrame.y;
    element.role = roleName(text(attributes, "AXRole"), text(attributes, "AXSubrole"));
    element.label = text(attributes, "AXDescription");
    // A string wins; the number is looked at only when the value is not a string.
    if (auto value = text(attributes, "AXValue"))
        element.value = std::move(value);
    else if (const auto* number = attribute<double>(attributes, "AXValue"))
        element.value = numberText(*number);
    element.identifier = text(attributes, "AXIdentifier");
    // An element that does not answer this with a number counts as enabled.
    const auto* enabled = attribute<double>(attributes, "AXEnabled");
    element.isEnabled = enabled ? *enabled != 0 : true;
    element.isFocused = focused && *focused == identity;
    element.depth = depth;
    return element;
}

WalkResult walkTree(const std::vector<PlatformElementRef>& roots, std::size_t limit,
                    const std::optional<ElementIdentity>& focused, const ElementFrame& appFrame,
                    std::size_t visitLimit) {
    struct Entry {
        PlatformElementRef element;
        std::int64_t depth;
    };
    std::deque<Entry> queue;
    for (const auto& root : roots)
        queue.push_back({root, 1});
    WalkResult result;
    std::size_t visited = 0;
    while (!queue.empty()) {
        // Tested only while nodes are still waiting, so a tree that ends exactly at a limit is not
        // truncated: two childless roots with a limit of 2 leave the queue empty and the flag
        // false.
        if (result.elements.size() >= limit || visited >= visitLimit) {
            result.isTruncated = true;
            break;
        }
        Entry entry = std::move(queue.front());
        queue.pop_front();
        // Null references and nodes without identity count too, which bounds the walk even when
        // nothing gets collected.
        ++visited;
        if (!entry.element)
            continue;
        const AttributeMap attributes = entry.element->attributes(kElementAttributes);
        if (const auto identity = entry.element->identity())
            result.elements.push_back(makeTreeElement(attributes, *identity, entry.depth, focused, appFrame));
        // Reached without an identity as well, so the children of an unnamed root still appear, at
        // depth 2. The list is a copy, so its pointers can be moved into the queue.
        for (auto& child : children(attributes))
            queue.push_back({std::move(child), entry.depth + 1});
    }
    return result;
}

TreeAnswer readFrontmostTree(PlatformTranslator& translator, const std::string& token) {
    const PlatformElementRef app = translator.frontmostApp(token);
    if (!app)
        return TreeAnswer::noAnswer();
    const AttributeMap attributes = app->attributes(kAppAttributes);
    const auto* frame = attribute<ElementFrame>(attributes, "AXFrame");
    const auto roots = children(attributes);
    // An empty rectangle has no width or no height (or is not a number at all).
    if (frame == nullptr || !(frame->width > 0) || !(frame->height > 0) || roots.empty())
        return TreeAnswer::appWithoutElements();
    const ElementFrame appFrame = *frame;
    const auto focused = app->focusedIdentity();
    WalkResult walked = walkTree(roots, kWalkLimit, focused, appFrame);

    TreeSnapshot snapshot;
    snapshot.app.name = text(attributes, "AXDescription").value_or("");
    const auto appIdentity = app->identity();
    snapshot.app.processID = appIdentity ? appIdentity->processID : 0;
    snapshot.screen = {appFrame.width, appFrame.height};
    // Filtering comes after the walk, so an off-screen parent does not hide children that are on
    // screen. Off-screen elements have therefore already used up part of the walk's limit.
    for (auto& element : walked.elements) {
        if (meetsScreen(element.frame, snapshot.screen))
            snapshot.elements.push_back(std::move(element));
    }
    snapshot.isTruncated = walked.isTruncated;
    return TreeAnswer::read(std::move(snapshot));
}

}  // namespace lumvane::input
