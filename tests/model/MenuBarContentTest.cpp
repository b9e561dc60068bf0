/*
 * Compares whole tray menus with tables of text lines, then checks the action behind each entry.
 * The menu is computed from a plain content value, so a case just fills in the fields that matter
 * and leaves the rest at their defaults. The helpers turn each entry into one line, which makes a
 * wrong order, a missing divider or a wrong state show up in the same comparison.
 */
#include <gtest/gtest.h>

#include "model/MenuBarContent.h"
#include "model/ModelFixtures.h"

namespace lumvane::shell {
namespace {

// An entry as one line, so that a whole menu compares as a table: kind, title, then "off" for a
// disabled entry, "on" for a checked one, the action's shortcut and the number of children.
std::string line(const MenuEntry& entry) {
    // Indexed by the numeric value of the entry's kind, so the order must match that enumeration.
    static const char* const kinds[] = {"text", "section", "toggle", "button", "submenu", "divider"};
    // The space is added even when the title is empty, which is why dividers read "divider " in
    // the tables.
    std::string text = std::string(kinds[static_cast<int>(entry.kind)]) + " " + entry.title;
    if (!entry.isEnabled)
        text += " [off]";
    if (entry.isChecked)
        text += " [on]";
    if (!entry.shortcut.empty())
        text += " [" + entry.shortcut + "]";
    // The count is written for an empty submenu too, so "(0)" tells it apart from a kind that has
    // no children.
    if (entry.kind == MenuEntry::Kind::submenu)
        text += " (" + std::to_string(entry.children.size()) + ")";
    return text;
}

std::vector<std::string> lines(const std::vector<MenuEntry>& menu) {
    std::vector<std::string> result;
    for (const auto& entry : menu)
        result.push_back(line(entry));
    return result;
}

TEST(MenuBarContent, ItemsFollowTheModelAndTheUpdater) {
    const InEnglish english;
    const MenuBarUse use{uuidNumber(1), "Ana · iPhone 16"};
    const LinkMenuItem link{uuidNumber(1), "Ana · iPhone 16 · Control"};
    struct Case {
        const char* name;
        MenuBarContent content;
        std::vector<std::string> expected;
    };
    // One use adds three rows: the section heading, its line and a further divider. That takes the
    // third case from the nine rows of the first to twelve, and the waiting update's own button
    // makes thirteen in the second. The status line counts uses only while sharing is on. The
    // check button is enabled by its own flag, whether or not an update waits.
    const std::vector<Case> cases{
        {"nothing yet: no section, the copy-link submenu disabled, no update item",
         {},
         {"text Not sharing [off]", "toggle Share Simulator", "divider ", "submenu Copy Link [off] (0)",
          "button Open Lumvane", "button Settings… [Ctrl+,]", "button Check for Updates… [off]", "divider ",
          "button Quit Lumvane [Ctrl+Q]"}},
        {"sharing with one use and one access, an update waiting",
         {.isSharingOn = true,
          .isSharing = true,
          .uses = {use},
          .linkItems = {link},
          .hasAccesses = true,
          .waitingUpdate = AvailableUpdate{"2.1", "210"},
          .canCheckForUpdates = true},
         {"text Sharing · in use: 1 [off]", "toggle Share Simulator [on]", "divider ", "section In use [off]",
          "text Ana · iPhone 16 [off]", "divider ", "submenu Copy Link (1)", "button Open Lumvane",
          "button Settings… [Ctrl+,]", "button Update Available: 2.1 (210)", "button Check for Updates…",
          "divider ", "button Quit Lumvane [Ctrl+Q]"}},
        {"sharing off while this computer's own access is in use: the section still lists it",
         {.uses = {use}, .linkItems = {link}, .hasAccesses = true},
         {"text Not sharing [off]", "toggle Share Simulator", "divider ", "section In use [off]",
          "text Ana · iPhone 16 [off]", "divider ", "submenu Copy Link (1)", "button Open Lumvane",
          "button Settings… [Ctrl+,]", "button Check for Updates… [off]", "divider ",
          "button Quit Lumvane [Ctrl+Q]"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(lines(test.content.entries()), test.expected) << test.name;
}

TEST(MenuBarContent, EachActionCarriesWhatItActsOn) {
    const InEnglish english;
    // No uses are given, so there is no "In use" section and the copy-link submenu sits at index
    // 3.
    const MenuBarContent content{.linkItems = {{uuidNumber(1), "Ana"}, {uuidNumber(2), "Ben"}},
                                 .hasAccesses = true,
                                 .waitingUpdate = AvailableUpdate{"2.1", "210"}};
    std::vector<MenuAction> actions;
    for (const auto& entry : content.entries())
        actions.push_back(entry.action);
    // Text, dividers and the submenu itself carry no action. The check for updates keeps its
    // action although its button is disabled here.
    EXPECT_EQ(actions,
              (std::vector{MenuAction::none, MenuAction::toggleSharing, MenuAction::none, MenuAction::none,
                           MenuAction::openMainWindow, MenuAction::openSettings, MenuAction::showUpdate,
                           MenuAction::checkForUpdates, MenuAction::none, MenuAction::quit}));
    // The entry is copied out, so the checks below do not depend on how long the list from
    // entries() lives.
    const auto copy = content.entries()[3];
    ASSERT_EQ(copy.children.size(), 2u);
    EXPECT_EQ(copy.children[1].title, "Ben");
    EXPECT_EQ(copy.children[1].action, MenuAction::copyLink);
    // The child carries the access's id as text, which is what identifies the link to copy; the
    // title is only for display.
    EXPECT_EQ(copy.children[1].id, "00000000-0000-0000-0000-000000000002");
}

}  // namespace
}  // namespace lumvane::shell
