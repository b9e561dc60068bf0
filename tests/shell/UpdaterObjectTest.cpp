/*
 * Checks that an updater's state reaches the objects the interface binds to. A fake engine plays
 * the updater's part: the tests change its state or let it find an update, run the posted work by
 * hand, then read UpdaterObject and the UpdateCommands that follow it. The last test instead
 * drives a real FeedUpdateEngine through UpdateWindowObject, holding back the fetch's answer so
 * that the busy state can be seen before the failure.
 */
#include <gtest/gtest.h>

#include <deque>

#include "model/ManualExecutor.h"
#include "platform/updater/FakeUpdateEngine.h"
#include "shell/UpdateCommands.h"
#include "support/TempFolder.h"
#include "texts/UpdatesTexts.h"
#include "updates/UpdateWindowObject.h"
#include "updates/UpdaterObject.h"

namespace lumvane::shell {
namespace {

using updates::AppUpdater;
using updates::UpdateReminder;
using updates::UpdaterObject;
using updates::UpdateWindowObject;

// Counts the signals an object sends, by name.
template <typename Object, typename Signal>
void count(Object& object, Signal signal, int& counter) {
    // The lambda holds `counter` by reference and the connection has no context object to end it
    // early, so the counter must be alive whenever `object` emits.
    QObject::connect(&object, signal, [&counter] { ++counter; });
}

class UpdaterObjectTest : public ::testing::Test {
  protected:
    // Builds an updater around a fake engine and leaves `engine` pointing at that fake, so a test
    // calls this before it touches `engine`. `configured` goes straight to the fake.
    std::shared_ptr<AppUpdater> make(bool configured) {
        return makeUpdater(UpdateReminder::Services{notices, defaults, [] { return false; },
                                                    [](const std::string&) {}, executor},
                           [this, configured](platform::UserDriverDelegate& delegate) {
                               auto made = std::make_unique<platform::FakeUpdateEngine>(delegate, configured);
                               // The address is taken before the return hands ownership to the
                               // caller; the fixture only observes the engine.
                               engine = made.get();
                               return made;
                           });
    }

    // Declared before `defaults`, whose initializer asks it for a file path.
    testing::TempFolder folder;
    platform::Defaults defaults{folder.file("defaults.json")};
    core::MacNotices notices{[](core::MacNotice::Kind) { return true; }};
    ManualExecutor executor;
    // Not owned, and null until make() has run its factory; valid only while the updater it
    // belongs to lives.
    platform::FakeUpdateEngine* engine = nullptr;
};

TEST_F(UpdaterObjectTest, TheMenusFollowTheCheckAndTheWaitingUpdate) {
    UpdaterObject object(make(true));
    int canCheckChanges = 0;
    int waitingChanges = 0;
    count(object, &UpdaterObject::canCheckForUpdatesChanged, canCheckChanges);
    count(object, &UpdaterObject::waitingUpdateChanged, waitingChanges);
    EXPECT_TRUE(object.canCheckForUpdates());
    EXPECT_TRUE(object.unavailableText().isEmpty());

    engine->setCanCheck(false);
    engine->setCanCheck(true);
    // One signal for each flip, true to false and back to true.
    EXPECT_EQ(canCheckChanges, 2);

    const platform::UpdateItem item{"1.4", "140", "", "https://example.invalid/p.deb", std::string(64, 'a')};
    engine->findScheduled(item, false);
    // The find is carried on by work posted to the executor, so the waiting update is looked at
    // only after that work has run.
    executor.runPosted();
    EXPECT_TRUE(object.hasWaitingUpdate());
    EXPECT_EQ(object.waitingTitle(), "1.4 (140)");
    object.showWaitingUpdate();
    // Showing the waiting update goes through a user's check on the engine.
    EXPECT_EQ(engine->userChecks, 1);
    engine->attend(item);
    EXPECT_FALSE(object.hasWaitingUpdate());
    // One change when the update starts waiting and one when it is attended to; asking to show it
    // adds none.
    EXPECT_EQ(waitingChanges, 2);
}

TEST_F(UpdaterObjectTest, WithoutAFeedTheCommandsSayWhyTheyAreDisabled) {
    UpdaterObject object(make(false));
    EXPECT_FALSE(object.isConfigured());
    EXPECT_FALSE(object.canCheckForUpdates());
    EXPECT_FALSE(object.checksAutomatically());
    EXPECT_EQ(object.unavailableText().toStdString(), texts::updates_msg_not_configured().text());
}

// The commands the menus, the stage's toolbar and the settings bind to follow the updater, and
// the settings' switch turns the scheduled checks off and on in the updater itself.
TEST_F(UpdaterObjectTest, TheCommandsFollowTheUpdaterAndItsSwitchTurnsTheScheduledChecks) {
    // Kept beside the object so that the switch can be checked at its source as well as in the
    // commands.
    const auto updater = make(true);
    UpdaterObject object(updater);
    UpdateCommands commands;
    commands.follow(object);
    EXPECT_TRUE(commands.unavailableNote().isEmpty());
    EXPECT_TRUE(commands.canCheck());
    EXPECT_TRUE(commands.checksAutomatically());
    EXPECT_TRUE(commands.waitingUpdateText().isEmpty());

    int changes = 0;
    count(commands, &UpdateCommands::changed, changes);
    commands.changeChecksAutomatically(false);
    EXPECT_FALSE(updater->checksAutomatically());
    EXPECT_FALSE(commands.checksAutomatically());
    // Only a lower bound: the test does not fix how many signals one switch sends.
    EXPECT_GE(changes, 1);
    commands.changeChecksAutomatically(true);
    EXPECT_TRUE(updater->checksAutomatically());
    EXPECT_TRUE(commands.checksAutomatically());

    const platform::UpdateItem item{"1.4", "140", "", "https://example.invalid/p.deb", std::string(64, 'a')};
    engine->findScheduled(item, false);
    executor.runPosted();
    EXPECT_EQ(commands.waitingUpdateText(), "1.4 (140)");
    commands.showUpdate();
    EXPECT_EQ(engine->userChecks, 1);
}

// The feed engine's window as its view sees it, through a check whose feed cannot be read.
TEST_F(UpdaterObjectTest, TheEnginesWindowShowsTheCheckAndWhatBecameOfIt) {
    struct QuietDelegate final : platform::UserDriverDelegate {
        bool supportsGentleScheduledUpdateReminders() override { return true; }
        bool shouldHandleShowingScheduledUpdate(const platform::UpdateItem&, bool) override { return false; }
        void willHandleShowingUpdate(bool, const platform::UpdateItem&,
                                     const platform::UpdateState&) override {}
        void didReceiveUserAttention(const platform::UpdateItem&) override {}
        void willFinishUpdateSession() override {}
    } delegate;
    // Holds each fetch's answer until the test runs it. It is declared before the engine, whose
    // fetch function refers to it, and so outlives that engine.
    std::deque<std::function<void()>> fetches;
    platform::FeedUpdateEngine feedEngine(
        {"https://example.invalid/feed.json", core::Bytes(32, 1), 130, folder.file("downloads")},
        {.fetch =
             [&fetches](const std::string&, std::size_t, platform::FeedUpdateEngine::FetchDone done) {
                 // Nothing is answered here; the stored closure reports the failure later, which
                 // keeps the check in progress meanwhile.
                 fetches.push_back([done] { done(core::Failure(std::string("Host not found"))); });
             },
         .openInstaller = [](const std::string&) { return false; },
         .immediateFocus = [] { return true; },
         .after = [](std::chrono::milliseconds, std::function<void()>) {}},
        defaults, delegate);
    // Created after the engine it shows and therefore destroyed before it.
    UpdateWindowObject window(feedEngine, {"0.1.0", 130});
    int changes = 0;
    count(window, &UpdateWindowObject::contentChanged, changes);
    EXPECT_FALSE(window.visible());

    feedEngine.checkForUpdates();
    EXPECT_TRUE(window.visible());
    EXPECT_TRUE(window.busy());
    EXPECT_FALSE(window.offersChoices());
    EXPECT_EQ(window.title().toStdString(), texts::updates_title_checking().text());

    // Delivers the held failure, which ends the busy state and puts the failure's text into the
    // message.
    fetches.front()();
    EXPECT_FALSE(window.busy());
    EXPECT_EQ(window.message().toStdString(), texts::updates_msg_feed_unreadable("Host not found").text());
    window.close();
    EXPECT_FALSE(window.visible());
    EXPECT_TRUE(feedEngine.canCheckForUpdates());
    // Three changes in all: the check begins, its fetch fails, the window closes.
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace lumvane::shell
