/*
 * Tests the tray's menu against a model made of fakes, and the commands that decide whether a tray
 * icon is shown. Changes to the model or the updater reach the menu through the event loop, so the
 * tests process events before they look at it again. Since a rebuild may replace the items, they
 * are looked up by their text each time.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>

#include "model/ModelFakes.h"
#include "shell/ShellCommands.h"
#include "shell/TrayMenu.h"
#include "shell/UpdateCommands.h"

namespace lumvane::shell {
namespace {

class TrayMenuTest : public ::testing::Test, protected ModelWorld {
  protected:
    // Starts with one access, one listed simulator and no running server. The tray comes last,
    // because it takes the model, the commands and the updates.
    TrayMenuTest() {
        auto data = std::make_shared<RegistryData>(access::AccessFile{false, {anAccess(1, "Ana")}, {}});
        model = ModelCore::make(services(), data);
        model->listedSimulators.set(std::vector{aSimulator("A", "iPhone 16")});
        model->refresh();
        commands = std::make_unique<ShellCommands>(ShellCommands::Services{
            .model = model, .showsMenuBarIcon = [] { return true; }, .quit = [this] { ++quits; }});
        tray = std::make_unique<TrayMenu>(model, *commands, updates);
    }

    // Searches the top level only, not the submenus. A missing item fails the test and gives null,
    // which callers that use the result directly do not check.
    QAction* action(const QString& text) {
        for (QAction* found : tray->menu().actions()) {
            if (found->text() == text)
                return found;
        }
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }

    // Members are destroyed in reverse order, so the tray goes before the commands, the updates
    // and the model it was given.
    std::shared_ptr<ModelCore> model;
    UpdateCommands updates;
    std::unique_ptr<ShellCommands> commands;
    std::unique_ptr<TrayMenu> tray;
    int quits = 0;
};

TEST_F(TrayMenuTest, TheMenuShowsTheEntriesWithTheirStates) {
    QStringList texts;
    for (const QAction* item : tray->menu().actions())
        texts.push_back(item->isSeparator() ? "—" : item->text());
    // The dashes stand for separators, so their places are checked along with the order of the
    // items.
    EXPECT_EQ(texts, (QStringList{"Not sharing", "Share Simulator", "—", "Copy Link", "Open Lumvane",
                                  "Settings…", "Check for Updates…", "—", "Quit Lumvane"}));
    EXPECT_FALSE(action("Not sharing")->isEnabled());
    EXPECT_TRUE(action("Share Simulator")->isCheckable());
    ASSERT_TRUE(action("Copy Link")->menu());
    EXPECT_TRUE(action("Copy Link")->isEnabled());
    // One entry for the single access, Ana.
    EXPECT_EQ(action("Copy Link")->menu()->actions().size(), 1);
    // No updater has been connected, so there is nothing to check with.
    EXPECT_FALSE(action("Check for Updates…")->isEnabled());
    EXPECT_EQ(action("Quit Lumvane")->shortcut(), QKeySequence("Ctrl+Q"));
}

// A name is shown as written: an ampersand is no mnemonic and markup is no markup.
TEST_F(TrayMenuTest, NamesShowAsWritten) {
    auto data =
        std::make_shared<RegistryData>(access::AccessFile{false, {anAccess(1, "Tom & Jerry <b>x</b>")}, {}});
    auto named = ModelCore::make(services(), data);
    named->refresh();
    TrayMenu menu(named, *commands, updates);
    // Copy Link is the one entry with a submenu, so it is found by that and not by its text.
    QMenu* links = nullptr;
    for (QAction* found : menu.menu().actions()) {
        if (found->menu())
            links = found->menu();
    }
    ASSERT_TRUE(links);
    ASSERT_EQ(links->actions().size(), 1);
    // Unless it is set, Qt derives iconText from the text by removing mnemonic marks: a doubled
    // ampersand comes back as one, and a single one would be missing here.
    EXPECT_TRUE(links->actions()[0]->iconText().startsWith("Tom & Jerry <b>x</b>"))
        << links->actions()[0]->iconText().toStdString();
}

// Triggering a checkable item checks it at once, so the refusal has to set the toggle back.
TEST_F(TrayMenuTest, ARefusedShareLeavesTheToggleOffAndQuitWaitsForTheMenuToClose) {
    // Nothing is served yet: the certificate gate refuses.
    action("Share Simulator")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isSharing());
    EXPECT_FALSE(action("Share Simulator")->isChecked());

    action("Quit Lumvane")->trigger();
    // Quit is not run from within the trigger; it waits for the next turn of the event loop.
    EXPECT_EQ(quits, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
}

TEST_F(TrayMenuTest, AWaitingUpdateAddsItsItemAndTheCheckFollowsTheUpdater) {
    int shown = 0;
    // The first callback does nothing; the second counts how often the waiting update is shown.
    updates.connectUpdater({[] {}, [&shown] { ++shown; }});
    updates.setCanCheck(true);
    updates.setWaiting(AvailableUpdate{"2.1", "210"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(action("Check for Updates…")->isEnabled());
    // The label joins the two fields of the update, "2.1" and "210".
    action("Update Available: 2.1 (210)")->trigger();
    EXPECT_EQ(shown, 1);
    // With no update waiting, the item must disappear again.
    updates.setWaiting(std::nullopt);
    QCoreApplication::processEvents();
    for (const QAction* item : tray->menu().actions())
        EXPECT_FALSE(item->text().startsWith("Update Available")) << item->text().toStdString();
}

// Every opening and every change builds the menu again: it holds the same menus and actions
// after five hundred builds as after one.
TEST_F(TrayMenuTest, RebuildingKeepsOneSetOfSubmenus) {
    const auto count = [this] {
        // Objects given to deleteLater remain children until this event is delivered, so without
        // it the old menus would be counted too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::pair(tray->menu().findChildren<QMenu*>().size(),
                         tray->menu().findChildren<QAction*>().size());
    };
    // Emitting the signal builds the menu as an opening does, without showing a window.
    Q_EMIT tray->menu().aboutToShow();
    const auto once = count();
    for (int opening = 0; opening < 500; ++opening)
        Q_EMIT tray->menu().aboutToShow();
    EXPECT_EQ(count(), once);
    ASSERT_TRUE(action("Copy Link"));
    EXPECT_EQ(action("Copy Link")->menu()->actions().size(), 1);

    // A change of the model builds it again too.
    model->accesses.set({});
    QCoreApplication::processEvents();
    EXPECT_FALSE(action("Copy Link")->isEnabled());
    // Without any access Copy Link is disabled, yet the number of menus and actions stays the
    // same.
    EXPECT_EQ(count(), once);
}

// A desktop whose tray host starts after the application: the tray icon comes once it is there,
// and closing the main window then hides it instead of minimising.
TEST(TrayHostTest, ATrayHostThatComesLaterIsTakenUp) {
    // Read by reference on each look, so changing it later acts as the tray host's arrival.
    bool hasHost = false;
    int changes = 0;
    ShellCommands commands(ShellCommands::Services{.showsMenuBarIcon = [] { return true; },
                                                   .hasTrayHost = false,
                                                   .findTrayHost = [&hasHost] { return hasHost; }});
    QObject::connect(&commands, &ShellCommands::trayChanged, [&changes] { ++changes; });
    EXPECT_FALSE(commands.isTrayShown());
    EXPECT_FALSE(commands.trayNote().isEmpty());
    EXPECT_FALSE(commands.mainWindowClosing());
    commands.lookForTrayHost();
    // A look that finds no host announces nothing.
    EXPECT_EQ(changes, 0);

    hasHost = true;
    commands.lookForTrayHost();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(commands.isTrayShown());
    EXPECT_TRUE(commands.trayNote().isEmpty());
    EXPECT_TRUE(commands.mainWindowClosing());
    // Looking again once the host is known must not announce it a second time.
    commands.lookForTrayHost();
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace lumvane::shell
