/*
 * Drives a DockIcon through closing, reopening and a change of the tray setting, and checks the
 * policy it settles on. The icon reads the setting through its first callback and reports policy
 * changes through its second. The tests set isMainWindowShown themselves and then call
 * updateActivationPolicy, which works out the policy from both facts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/ActivationPolicy.h"

namespace lumvane::shell {
namespace {

TEST(DockIcon, ClosingTheMainWindowGoesToTheTrayOnlyWhenItCanShow) {
    struct Case {
        const char* name;
        bool showsMenuBarIcon;  // the stored setting with a tray host to show it
        ActivationPolicy policy;
        int rechecks;
        MainWindowClose close;
    };
    const std::vector<Case> cases{
        {"tray icon on", true, ActivationPolicy::accessory, 1, MainWindowClose::hide},
        {"tray icon off or no tray host", false, ActivationPolicy::regular, 0, MainWindowClose::minimise},
    };
    for (const auto& test : cases) {
        std::vector<ActivationPolicy> applied;
        // Both callbacks capture locals by reference, so the dock must not outlive this pass of
        // the loop.
        DockIcon dock({[&] { return test.showsMenuBarIcon; },
                       [&](ActivationPolicy policy) { applied.push_back(policy); }});
        int rechecks = 0;
        dock.recheckUpdateReminder = [&] { ++rechecks; };

        dock.updateActivationPolicy();  // the window on screen at launch: regular already
        EXPECT_TRUE(applied.empty()) << test.name;
        // Closing returns what the window should do and has already updated the policy, with no
        // separate update call.
        EXPECT_EQ(dock.closeMainWindow(), test.close) << test.name;
        EXPECT_EQ(dock.policy(), test.policy) << test.name;
        EXPECT_EQ(rechecks, test.rechecks) << test.name;
        dock.updateActivationPolicy();  // the same policy again: nothing more
        EXPECT_EQ(rechecks, test.rechecks) << test.name;

        dock.isMainWindowShown = true;
        dock.updateActivationPolicy();
        EXPECT_EQ(dock.policy(), ActivationPolicy::regular) << test.name;
        EXPECT_EQ(rechecks, test.rechecks) << test.name << ": going regular posts nothing";
    }
}

TEST(DockIcon, TurningTheTrayIconOffWithTheWindowClosedBringsTheTaskbarEntryBack) {
    bool showsIcon = true;
    // The apply callback is left empty, so the result is read from policy() and isDockless().
    DockIcon dock({[&] { return showsIcon; }, {}});
    dock.isMainWindowShown = false;
    dock.updateActivationPolicy();
    EXPECT_TRUE(dock.isDockless());
    // The callback reads this variable by reference, but the policy follows only at the next
    // update call.
    showsIcon = false;
    dock.updateActivationPolicy();
    EXPECT_EQ(dock.policy(), ActivationPolicy::regular);
}

}  // namespace
}  // namespace lumvane::shell
