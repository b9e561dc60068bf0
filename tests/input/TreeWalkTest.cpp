/*
 * Builds element trees in memory and checks what the walk over them returns: which elements are
 * kept, in what order and depth, with which words and frames, and when the walk gives up.
 * `element` and `app` make the nodes, and `readApp` puts the app behind a `Translator` and calls
 * `readFrontmostTree`. The last tests cover the parts used on their own: role names, rounded
 * coordinates and the signature that tells whether two snapshots look alike.
 */
#include <gtest/gtest.h>

#include <memory>

#include "input/TreeWalk.h"

namespace lumvane::input {
namespace {

// A written element: its attributes, its identity (none: not named by the translator) and its
// children. `isCycle` makes the element its own only child, as a broken tree would.
class Node final : public PlatformElement, public std::enable_shared_from_this<Node> {
  public:
    std::optional<ElementIdentity> id;
    AttributeMap values;
    std::vector<PlatformElementRef> children;
    // Set on the app node to say which element has the focus; the walk compares it with the
    // identities it meets.
    std::optional<ElementIdentity> focused;
    bool isCycle = false;

    // Returns everything it has, whatever names are asked for, so a test cannot notice a name
    // missing from the request.
    AttributeMap attributes(const std::vector<std::string>&) override {
        AttributeMap all = values;
        std::vector<PlatformElementRef> kids = children;
        // The node is added to a copy for each call. Kept in its own `children`, it would own
        // itself and never be freed. `shared_from_this` needs a node held by a shared_ptr, hence
        // `make_shared` throughout.
        if (isCycle)
            kids.push_back(shared_from_this());
        // A leaf has no `AXChildren` entry at all, rather than an empty list.
        if (!kids.empty())
            all["AXChildren"] = kids;
        return all;
    }
    std::optional<ElementIdentity> identity() override { return id; }
    std::optional<ElementIdentity> focusedIdentity() override { return focused; }
};

// Makes an on-tree button in process 42, the same process as the app. Role and frame are written
// after `extra` is moved in, so an `AXRole` or `AXFrame` passed there is overwritten; a different
// role can be given through `AXSubrole`.
std::shared_ptr<Node> element(std::uint64_t objectID, ElementFrame frame, AttributeMap extra = {},
                              std::vector<PlatformElementRef> children = {}) {
    auto node = std::make_shared<Node>();
    node->id = ElementIdentity{42, objectID};
    node->values = std::move(extra);
    node->values["AXRole"] = std::string("AXButton");
    node->values["AXFrame"] = frame;
    node->children = std::move(children);
    return node;
}

class Translator final : public PlatformTranslator {
  public:
    // Null stands for no app in front.
    std::shared_ptr<Node> app;
    PlatformElementRef frontmostApp(const std::string&) override { return app; }
};

// An app of 390 × 844 at (0, 0), process 42, with these children.
std::shared_ptr<Node> app(std::vector<PlatformElementRef> children, ElementFrame frame = {0, 0, 390, 844}) {
    auto node = std::make_shared<Node>();
    node->id = ElementIdentity{42, 0};
    node->values["AXDescription"] = std::string("Sample");
    node->values["AXFrame"] = frame;
    node->children = std::move(children);
    return node;
}

// Reads a tree whose frontmost app is this node; null means there is none. The token is arbitrary,
// as `Translator` ignores it.
TreeAnswer readApp(std::shared_ptr<Node> appNode) {
    Translator translator;
    translator.app = std::move(appNode);
    return readFrontmostTree(translator, "token");
}

// The identities in the order of the snapshot, which makes the walk order easy to compare.
std::vector<std::uint64_t> objectIDs(const TreeAnswer& answer) {
    std::vector<std::uint64_t> ids;
    for (const auto& element : answer.snapshot.elements)
        ids.push_back(element.identity.objectID);
    return ids;
}

TEST(TreeWalkTest, TheAppWithoutFrameOrChildrenHasNoElements) {
    // No app at all is noAnswer. An app that is there but has no children, a frame without width
    // or no frame is appWithoutElements, even if a child could have been read.
    EXPECT_EQ(readApp(nullptr), TreeAnswer::noAnswer());
    EXPECT_EQ(readApp(app({})), TreeAnswer::appWithoutElements());
    EXPECT_EQ(readApp(app({element(1, {0, 0, 10, 10})}, {0, 0, 0, 844})), TreeAnswer::appWithoutElements());
    auto frameless = app({element(1, {0, 0, 10, 10})});
    frameless->values.erase("AXFrame");
    EXPECT_EQ(readApp(frameless), TreeAnswer::appWithoutElements());
}

TEST(TreeWalkTest, KeepsTheElementsThatMeetTheScreenUnclipped) {
    struct Case {
        const char* what;
        ElementFrame frame;
        bool kept;
    };
    // An element is kept if it shares some area with the screen, and its frame is passed on whole:
    // 370 + 40 = 410 reaches past 390 and stays so. Sharing only an edge is not enough, as with a
    // left side at 390 or a right side at -40 + 40 = 0.
    const Case cases[] = {
        {"inside", {10, 10, 50, 20}, true},
        {"half off the right", {370, 100, 40, 20}, true},
        {"half off the top", {10, -10, 40, 20}, true},
        {"touching the right edge", {390, 100, 40, 20}, false},
        {"touching the bottom edge", {10, 844, 40, 20}, false},
        {"ending at the left edge", {-40, 100, 40, 20}, false},
        {"wholly below", {10, 900, 40, 20}, false},
        {"empty", {10, 10, 0, 20}, false},
    };
    for (const Case& c : cases) {
        const TreeAnswer answer = readApp(app({element(7, c.frame)}));
        ASSERT_TRUE(answer.isRead()) << c.what;
        // An assertion, because the check below reads the first element.
        ASSERT_EQ(answer.snapshot.elements.size(), c.kept ? 1u : 0u) << c.what;
        if (c.kept) {
            EXPECT_EQ(answer.snapshot.elements[0].frame, c.frame) << c.what;
        }
    }
}

TEST(TreeWalkTest, ReadsTheAppAndItsElementsBreadthFirst) {
    // The app sits at (0, 20): frames come out relative to it, and the screen is its size.
    auto nameless = std::make_shared<Node>();
    // With neither identity nor frame, this node can only pass the walk on to its child.
    nameless->children = {element(5, {0, 120, 20, 20})};
    auto first = element(1, {0, 20, 100, 40},
                         {{"AXDescription", std::string("Save")},
                          {"AXValue", 3.5},
                          {"AXIdentifier", std::string("save")},
                          {"AXEnabled", 0.0}},
                         {element(3, {0, 80, 20, 20}), nameless});
    auto second = element(2, {0, 60, 100, 40},
                          {{"AXDescription", 12.0}, {"AXSubrole", std::string("AXSecureTextField")}},
                          {element(4, {0, 100, 20, 20})});
    auto appNode = app({first, second}, {0, 20, 390, 824});
    // Matched by identity, so the second element is the focused one.
    appNode->focused = ElementIdentity{42, 2};
    const TreeAnswer answer = readApp(appNode);
    ASSERT_TRUE(answer.isRead());
    const TreeSnapshot& snapshot = answer.snapshot;
    EXPECT_EQ(snapshot.app, (AppInFront{"Sample", 42, std::nullopt}));
    // The screen takes the size of the app's frame, not its origin.
    EXPECT_EQ(snapshot.screen, (ScreenSize{390, 824}));
    EXPECT_FALSE(snapshot.isTruncated);
    // The element without identity is left out; its child is walked one level below it.
    EXPECT_EQ(objectIDs(answer), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    // Level by level: 1 and 2, then their children 3 and 4, then 5. The nameless node still counts
    // as a level, which puts 5 at depth 3 rather than 2.
    const std::int64_t depths[] = {1, 1, 2, 2, 3};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(snapshot.elements[i].depth, depths[i]) << i;

    const TreeElement& save = snapshot.elements[0];
    // Its own y of 20 less the app's 20 gives 0.
    EXPECT_EQ(save.frame, (ElementFrame{0, 0, 100, 40}));
    EXPECT_EQ(save.role, "button");
    EXPECT_EQ(save.label, "Save");
    EXPECT_EQ(save.value, "3.5");  // a number's string form
    EXPECT_EQ(save.identifier, "save");
    // The attribute is the number 0.0, which reads as disabled. The other element has no
    // `AXEnabled` and counts as enabled.
    EXPECT_FALSE(save.isEnabled);
    EXPECT_FALSE(save.isFocused);
    const TreeElement& field = snapshot.elements[1];
    // The subrole wins over the role, which is `AXButton` here.
    EXPECT_EQ(field.role, "secureTextField");
    EXPECT_EQ(field.label, std::nullopt);  // a number is no label
    EXPECT_TRUE(field.isEnabled);
    EXPECT_TRUE(field.isFocused);
    EXPECT_EQ(snapshot.focused(), field);
}

TEST(TreeWalkTest, StopsAtTwoThousandElementsOrTwentyThousandVisits) {
    // The rows lie on top of one another inside the screen, so none is dropped for its frame and
    // only the limit decides how many are kept.
    const auto rows = [](std::size_t count) {
        std::vector<PlatformElementRef> children;
        for (std::size_t i = 1; i <= count; ++i)
            children.push_back(element(i, {0, 0, 10, 10}));
        return children;
    };
    struct Case {
        std::size_t elements;
        std::size_t kept;
        bool isTruncated;
    };
    // Truncated means that something was left out: exactly 2000 elements are complete, while the
    // 2001st is dropped and sets the mark.
    for (const Case& c : {Case{1999, 1999, false}, Case{2000, 2000, false}, Case{2001, 2000, true}}) {
        const TreeAnswer answer = readApp(app(rows(c.elements)));
        EXPECT_EQ(answer.snapshot.elements.size(), c.kept) << c.elements;
        EXPECT_EQ(answer.snapshot.isTruncated, c.isTruncated) << c.elements;
    }
    // The 2000th element's children are left unvisited.
    auto last = rows(2000);
    // The snapshot would hold 2000 elements either way; the child that was not looked at is what
    // makes it truncated.
    std::static_pointer_cast<Node>(last.back())->children = {element(9999, {0, 0, 10, 10})};
    EXPECT_TRUE(readApp(app(last)).snapshot.isTruncated);

    // An element without identity that holds itself would be walked forever.
    auto loop = std::make_shared<Node>();
    // The loop adds no elements, so the limit on elements can never end this walk. Only the limit
    // on visits does, and the element found before it is kept.
    loop->isCycle = true;
    const TreeAnswer looped = readApp(app({element(1, {0, 0, 10, 10}), loop}));
    EXPECT_EQ(objectIDs(looped), std::vector<std::uint64_t>{1});
    EXPECT_TRUE(looped.snapshot.isTruncated);
}

TEST(TreeWalkTest, RoleWordsAndRoundedCoordinates) {
    using Text = std::optional<std::string>;
    struct RoleCase {
        Text role, subrole;
        const char* word;
    };
    // A subrole is preferred unless it is absent or empty. The `AX` prefix is dropped and the
    // first letter made small; a name without the prefix, like `Slider`, only gets the small
    // letter. With nothing to go by the word is "unknown".
    for (const RoleCase& c :
         {RoleCase{"AXButton", std::nullopt, "button"},
          RoleCase{"AXTextField", "AXSecureTextField", "secureTextField"},
          RoleCase{"AXStaticText", "", "staticText"}, RoleCase{std::nullopt, std::nullopt, "unknown"},
          RoleCase{"", "", "unknown"}, RoleCase{"Slider", std::nullopt, "slider"}})
        EXPECT_EQ(roleName(c.role, c.subrole), c.word) << c.word;

    struct Rounding {
        double x;
        std::int64_t rounded;
    };
    // Halves round away from zero on both sides, so 10.5 gives 11 and -10.5 gives -11. Large
    // values are held at one million either way. NaN and infinity give 0; infinity is not held at
    // the limit.
    for (const Rounding& c :
         {Rounding{10.5, 11}, Rounding{-10.5, -11}, Rounding{10.49, 10}, Rounding{2.5e6, 1000000},
          Rounding{-2.5e6, -1000000}, Rounding{std::numeric_limits<double>::quiet_NaN(), 0},
          Rounding{std::numeric_limits<double>::infinity(), 0}})
        EXPECT_EQ(roundedCoordinate(c.x), c.rounded) << c.x;
}

TEST(TreeWalkTest, TheSignatureFollowsWhatAPersonSees) {
    TreeSnapshot base;
    base.app = {"Sample", 42, std::nullopt};
    base.screen = {390, 844};
    base.elements = {
        TreeElement{{42, 1}, "button", "Save", std::nullopt, "save", {10, 20, 100, 40}, 1, true, false},
        TreeElement{{42, 2}, "staticText", "Hello", "3", std::nullopt, {10, 80, 100, 20}, 2, true, false}};
    // Applies one change to a fresh copy of `base`, so the cases cannot affect one another, and
    // returns the signature of the result.
    const auto changed = [&](auto change) {
        TreeSnapshot copy = base;
        change(copy);
        return copy.signature();
    };
    struct Case {
        const char* what;
        std::function<void(TreeSnapshot&)> change;
        bool same;
    };
    // `same` says whether the signature must survive the change. It follows the app's process, the
    // order and number of elements, and their object, role, label, value and rounded frame.
    // Identifier, enabled state, focus, depth, app name, screen and truncation leave it alone, so
    // a change in those alone goes unnoticed by anyone who compares signatures.
    const Case cases[] = {
        {"nothing", [](TreeSnapshot&) {}, true},
        {"identifier", [](TreeSnapshot& s) { s.elements[0].identifier = "other"; }, true},
        {"enabled", [](TreeSnapshot& s) { s.elements[0].isEnabled = false; }, true},
        {"focused", [](TreeSnapshot& s) { s.elements[1].isFocused = true; }, true},
        {"depth", [](TreeSnapshot& s) { s.elements[1].depth = 5; }, true},
        {"app name, screen, truncation",
         [](TreeSnapshot& s) {
             s.app.name = "Other";
             s.screen = {1, 1};
             s.isTruncated = true;
         },
         true},
        {"frame within rounding",
         [](TreeSnapshot& s) {
             // Rounds back to the original 10, 20, 100 and 40. The next case moves x to 10.5,
             // which rounds to 11 and has to show.
             s.elements[0].frame = {10.3, 19.6, 100.4, 39.8};
         },
         true},
        {"frame across rounding", [](TreeSnapshot& s) { s.elements[0].frame.x = 10.5; }, false},
        {"label", [](TreeSnapshot& s) { s.elements[0].label = "Saved"; }, false},
        {"label gone", [](TreeSnapshot& s) { s.elements[0].label.reset(); }, false},
        {"empty label", [](TreeSnapshot& s) { s.elements[0].label = ""; }, false},
        {"value", [](TreeSnapshot& s) { s.elements[1].value = "4"; }, false},
        {"role", [](TreeSnapshot& s) { s.elements[0].role = "link"; }, false},
        {"object", [](TreeSnapshot& s) { s.elements[0].identity.objectID = 9; }, false},
        {"app process", [](TreeSnapshot& s) { s.app.processID = 43; }, false},
        {"order", [](TreeSnapshot& s) { std::swap(s.elements[0], s.elements[1]); }, false},
        {"one fewer", [](TreeSnapshot& s) { s.elements.pop_back(); }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(changed(c.change) == base.signature(), c.same) << c.what;
}

}  // namespace
}  // namespace lumvane::input
