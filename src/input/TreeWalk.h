#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "input/TreeSnapshot.h"

namespace lumvane::input {

// The accessibility translator's side of a tree read, as the walk sees it: the app in front and
// its elements, each answering its attributes all at once. The production side is the runtime's
// translator (TranslationBridge.h); tests write trees of their own. Used on one thread at a time.

class PlatformElement;
using PlatformElementRef = std::shared_ptr<PlatformElement>;

// The value of one attribute: absent, a string, a number (booleans are 0 or 1), a rectangle or a
// list of elements.
using AttributeValue =
    std::variant<std::monostate, std::string, double, ElementFrame, std::vector<PlatformElementRef>>;
using AttributeMap = std::map<std::string, AttributeValue, std::less<>>;

class PlatformElement {
  public:
    virtual ~PlatformElement() = default;
    // The values of `names` in one request (the element's bridge token set to the read's token
    // first); names without a value are left out.
    virtual AttributeMap attributes(const std::vector<std::string>& names) = 0;
    // The element's process and object, or none when the translator does not name them.
    virtual std::optional<ElementIdentity> identity() = 0;
    // Of the app element: the identity of its "AXFocusedUIElement", or none.
    virtual std::optional<ElementIdentity> focusedIdentity() = 0;
};

class PlatformTranslator {
  public:
    virtual ~PlatformTranslator() = default;
    // The app in front of display 0, its requests going out with `token`; null when any step is
    // missing.
    virtual PlatformElementRef frontmostApp(const std::string& token) = 0;
};

// The most elements a walk collects.
inline constexpr std::size_t kWalkLimit = 2000;
// The most nodes a walk visits, with or without identity: a cyclic or huge subtree of elements
// without identity ends the walk, truncated, instead of holding the tree read queue forever.
inline constexpr std::size_t kWalkVisitLimit = 10 * kWalkLimit;

struct WalkResult {
    std::vector<TreeElement> elements;  // every collected element, on screen or not
    bool isTruncated = false;
};

// Walks breadth-first from `roots` (depth 1): collects each element that has an identity, walks the
// children of every element, and stops truncated before the next element once `limit` elements are
// collected or `visitLimit` nodes visited. Frames are made relative to `appFrame`'s origin.
WalkResult walkTree(const std::vector<PlatformElementRef>& roots, std::size_t limit,
                    const std::optional<ElementIdentity>& focused, const ElementFrame& appFrame,
                    std::size_t visitLimit = kWalkVisitLimit);

// The element as the tree gives it, from its attributes.
TreeElement makeTreeElement(const AttributeMap& attributes, const ElementIdentity& identity,
                            std::int64_t depth, const std::optional<ElementIdentity>& focused,
                            const ElementFrame& appFrame);

// One reading of the app in front through `translator`: noAnswer without an app element,
// appWithoutElements when its frame is empty or it has no children, else the snapshot of the
// walked elements that meet the screen (0, 0, app width, app height). Blocking.
TreeAnswer readFrontmostTree(PlatformTranslator& translator, const std::string& token);

}  // namespace lumvane::input
