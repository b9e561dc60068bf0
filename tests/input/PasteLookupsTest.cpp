/*
 * Checks two lookups in a screen snapshot, the point of the focused field and that of the paste
 * menu item, and the poll that repeats reads until a condition holds or time runs out. Points are
 * fractions of the screen, and the expected values work out to a screen of 400 by 800. The poll
 * runs against scripted reads that show the field from a chosen read on, or answer slowly.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "SnapshotShape.h"
#include "input/InputDriverSteps.h"

namespace lumvane::input {
namespace {

using Element = testing::ShapeElement;
using Frame = testing::ShapeFrame;
using Snapshot = testing::ShapeSnapshot;

// All items share one size and top edge, so the distance across tells which was chosen: at x 100
// the middle is 150, and 150 / 400 is 0.375.
Element labelled(std::string label, std::int64_t depth, std::string role, double x) {
    return Element{std::move(role), std::move(label), Frame{x, 0, 100, 50}, depth, false, std::nullopt};
}

TEST(PasteLookupsTest, TheFocusedFieldIsTheFirstFocusedElementOnTheScreen) {
    const Element plain;
    // Only x 0 to 100 of this field is visible, so its middle is 50 / 400 = 0.125 across and 150 /
    // 800 = 0.1875 down.
    Element half{"textField", std::nullopt, Frame{-100, 100, 200, 100}, 2, true};
    Element off{"textField", std::nullopt, Frame{500, 0, 50, 50}, 2, true};
    EXPECT_EQ(focusedPoint(Snapshot{{}, {plain}}), std::nullopt);
    // Half off the screen: the middle of its visible half.
    EXPECT_EQ(focusedPoint(Snapshot{{}, {plain, half, off}}), (ScreenPoint{0.125, 0.1875}));
    // The first one is off the screen: no other is tried.
    EXPECT_EQ(focusedPoint(Snapshot{{}, {off, half}}), std::nullopt);
}

TEST(PasteLookupsTest, ThePasteItemIsTheShallowestStaticTextTheLaterOnATie) {
    const std::set<std::string> titles{"Paste", "Pegar"};
    struct Case {
        std::vector<Element> elements;
        std::set<std::string> titles;
        std::optional<double> across;  // of the chosen item; none: no item
    };
    // Role counts before depth: static text at depth 6 beats a button at depth 2. Without matching
    // static text the shallowest button wins, so depth 3 beats depth 5.
    const Case cases[] = {
        {{labelled("Paste", 2, "button", 0), labelled("Paste", 6, "staticText", 100)}, titles, 0.375},
        {{labelled("Paste", 5, "button", 0), labelled("Pegar", 3, "button", 100)}, titles, 0.375},
        {{labelled("Paste", 3, "button", 0), labelled("Paste", 3, "button", 100)}, titles, 0.375},
        {{labelled("Copy", 1, "staticText", 0), labelled("Paste", 4, "button", 200)}, titles, 0.625},
        {{labelled("Paste", 1, "staticText", 0)}, {}, std::nullopt},
        {{labelled("Paste", 1, "staticText", 450)}, titles, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto point = pasteItemPoint(c.titles, Snapshot{{}, c.elements});
        EXPECT_EQ(point ? std::optional(point->across) : std::nullopt, c.across);
    }
}

// Reads that show the field from the `showsAt`-th read on, or never answer in time.
class ScriptedReads final : public PasteTreeReads {
  public:
    explicit ScriptedReads(int showsAt, std::chrono::milliseconds delay = {})
        : showsAt_(showsAt), delay_(delay) {}
    std::set<std::string> pasteTitles(const std::string&) override { return {"Paste"}; }
    std::optional<PasteTreeView> read(const std::string&, const std::set<std::string>&) override {
        std::this_thread::sleep_for(delay_);
        PasteTreeView view;
        // The count goes up before the comparison, so a showsAt of 1 shows the field on the first
        // read.
        if (++reads >= showsAt_)
            view.focusedField = ScreenPoint{0.5, 0.5};
        return view;
    }
    std::atomic<int> reads{0};

  private:
    const int showsAt_;
    const std::chrono::milliseconds delay_;
};

TEST(PasteLookupsTest, ThePollEndsAtTheReadThatShowsWhatItWaitsFor) {
    const auto hasField = [](const PasteTreeView& view) { return view.focusedField.has_value(); };
    ScriptedReads third(3);
    const auto start = std::chrono::steady_clock::now();
    const auto found = pollPasteTree(third, "UDID", {}, 4, 0.15, hasField);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->focusedField);
    EXPECT_EQ(third.reads, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    ScriptedReads never(1000);
    // Running out of time still gives the last view, though it lacks the field.
    const auto last = pollPasteTree(never, "UDID", {}, 0.5, 0.15, hasField);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->focusedField);

    // A read that answers after the deadline is too late: nothing.
    ScriptedReads slow(1, std::chrono::milliseconds(400));
    // This read would show the field, but it takes 400 ms against a limit of 0.2 s.
    EXPECT_FALSE(pollPasteTree(slow, "UDID", {}, 0.2, 0.15, hasField));
}

}  // namespace
}  // namespace lumvane::input
