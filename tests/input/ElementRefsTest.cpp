/*
 * Checks the short references given to interface elements and the JSON reply that carries them.
 * ElementRefs numbers the elements of a tree per simulator, and resolve later looks a reference up
 * against a newer tree, telling found, gone, forgotten and unknown apart. TreeReply pairs elements
 * with such references and writes them out, or turns an answer without a tree into a refusal.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "input/ElementRefs.h"
#include "input/TreeReply.h"

namespace lumvane::input {
namespace {

using ResolutionKind = ElementRefs::Resolution::Kind;

// The pair of 42 and objectID is the identity; tests vary it and the label, while the rest stays
// equal.
TreeElement button(std::uint64_t objectID, std::string label) {
    return TreeElement{
        {42, objectID}, "button", std::move(label), std::nullopt, std::nullopt, {10, 20, 100, 40}, 1,
        true,           false};
}

TEST(ElementRefsTest, ReferencesStayWhileIdentityAndContentStay) {
    ElementRefs refs;
    std::vector<TreeElement> tree{button(1, "Save"), button(2, "Open"), button(3, "Quit")};
    EXPECT_EQ(refs.refs(tree, "A"), (std::vector<std::string>{"e1", "e2", "e3"}));
    EXPECT_EQ(refs.refs(tree, "A"), (std::vector<std::string>{"e1", "e2", "e3"}));

    // A value, a frame or a flag may change; the label may not.
    tree[0].value = "on";
    tree[0].frame = {0, 0, 1, 1};
    tree[0].isFocused = true;
    tree[1].label = "Open…";
    // The renamed element gets the next free number, e4, and its old number is not used again. An
    // old e2 therefore cannot silently point at other content.
    EXPECT_EQ(refs.refs(tree, "A"), (std::vector<std::string>{"e1", "e4", "e3"}));
    const auto found = refs.resolve("e1", "A", tree);
    ASSERT_EQ(found.kind, ResolutionKind::found);
    // The element comes from the tree passed to resolve, with its new value and frame, not from
    // the one that was numbered first.
    EXPECT_EQ(found.element, tree[0]);
    EXPECT_EQ(refs.resolve("e2", "A", tree).kind, ResolutionKind::gone);
    EXPECT_EQ(refs.resolve("e4", "A", tree).kind, ResolutionKind::found);
    // The element left the tree.
    EXPECT_EQ(refs.resolve("e3", "A", {tree[0], tree[1]}).kind, ResolutionKind::gone);

    // Each simulator has its own numbers.
    EXPECT_EQ(refs.resolve("e1", "B", tree).kind, ResolutionKind::unknown);
    EXPECT_EQ(refs.refs({button(9, "Back")}, "B"), std::vector<std::string>{"e1"});

    // Same identity, other content in one tree: the second gets a number that resolves to gone.
    EXPECT_EQ(refs.refs({button(7, "One"), button(7, "Two")}, "C"), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(refs.resolve("e2", "C", {button(7, "One"), button(7, "Two")}).kind, ResolutionKind::gone);
}

TEST(ElementRefsTest, MalformedPrunedAndNeverGivenReferences) {
    ElementRefs refs;
    std::vector<TreeElement> tree;
    // Two rows more than the limit, so the two oldest numbers are dropped. The rows share one
    // label and differ by identity alone.
    for (std::uint64_t i = 1; i <= ElementRefs::kLimit + 2; ++i)
        tree.push_back(button(i, "Row"));
    const auto given = refs.refs(tree, "A");
    EXPECT_EQ(given.back(), "e5002");
    struct Case {
        const char* ref;
        ResolutionKind kind;
    };
    // Forgotten means a number that was given and then dropped, unknown one that was never given
    // or is not written exactly as given. Hence e01 and e+3 are not read as e1 and e3, and the
    // number too long for 64 bits must not wrap round to a valid one.
    const Case cases[] = {
        {"e1", ResolutionKind::forgotten},
        {"e2", ResolutionKind::forgotten},
        {"e3", ResolutionKind::found},
        {"e5002", ResolutionKind::found},
        {"e5003", ResolutionKind::unknown},
        {"e0", ResolutionKind::unknown},
        {"e01", ResolutionKind::unknown},
        {"E1", ResolutionKind::unknown},
        {"e1x", ResolutionKind::unknown},
        {"e-1", ResolutionKind::unknown},
        {"e", ResolutionKind::unknown},
        {"", ResolutionKind::unknown},
        {"e+3", ResolutionKind::unknown},
        {" e3", ResolutionKind::unknown},
        {"e99999999999999999999", ResolutionKind::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refs.resolve(c.ref, "A", tree).kind, c.kind) << c.ref;
}

TEST(TreeReplyTest, KeysAreLeftOutUnlessTheyTellSomething) {
    // The frame covers the rounding: halves go away from zero (10.5 to 11, -10.5 to -11), 0.49
    // becomes 0, and 2.5e6 is cut to 1,000,000. The empty value is left out just like the missing
    // label.
    TreeElement plain{{42, 1}, "image", std::nullopt, "", std::nullopt, {10.5, -10.5, 2.5e6, 0.49},
                      1,       true,    false};
    TreeElement full{{42, 2}, "textField", "Name", "Ana", "name", {1, 2, 3, 4}, 2, false, true};
    const TreeReply reply{
        .app = {"Sample", 42, "com.example.sample"},
        .elements = TreeReply::pairElements({plain, full}, {"e1", "e2"}),
        .isTruncated = std::nullopt,
    };
    // Comparing the dumped string fixes the order of the keys too. A flag appears only when it
    // departs from the usual enabled and unfocused state.
    EXPECT_EQ(
        reply.json().dump(),
        R"({"app":{"name":"Sample","processID":42,"identifier":"com.example.sample"},"elements":[)"
        R"({"ref":"e1","role":"image","frame":{"across":11,"down":-11,"width":1000000,"height":0},"depth":1},)"
        R"({"ref":"e2","role":"textField","label":"Name","value":"Ana","identifier":"name",)"
        R"("frame":{"across":1,"down":2,"width":3,"height":4},"depth":2,"isEnabled":false,"isFocused":true}]})");
    // An empty name and a process ID of 0 are still written, unlike the missing identifier.
    const TreeReply truncated{.app = {"", 0, std::nullopt}, .elements = {}, .isTruncated = true};
    EXPECT_EQ(truncated.json().dump(),
              R"({"app":{"name":"","processID":0},"elements":[],"isTruncated":true})");
}

TEST(TreeReplyTest, AnAnswerWithoutTreeBecomesItsRefusal) {
    TreeSnapshot snapshot;
    snapshot.app.name = "Sample";
    // std::get throws if the variant holds the other alternative, so these lines also check which
    // of the two came back.
    EXPECT_EQ(std::get<TreeSnapshot>(TreeReply::make(TreeAnswer::read(snapshot))), snapshot);
    EXPECT_EQ(std::get<InputRefusal>(TreeReply::make(TreeAnswer::noAnswer())).kind,
              InputRefusal::Kind::noTree);
    EXPECT_EQ(std::get<InputRefusal>(TreeReply::make(TreeAnswer::appWithoutElements())).kind,
              InputRefusal::Kind::reopenApp);
}

}  // namespace
}  // namespace lumvane::input
