/*
 * Drives the updater through scripted update checks and looks at what it tells the user. The
 * fixture's engine reports a found update, the updater's reminder keeps it waiting and may post a
 * notice, and the test then answers the delivery as taken or not. Nothing queued on the executor
 * happens until a test runs it, so the order of the steps is the test's own. What has to survive a
 * relaunch goes through the defaults file, which launch() opens again.
 */
#include <gtest/gtest.h>

#include <future>

#include "core/StoredSettings.h"
#include "model/ManualExecutor.h"
#include "platform/updater/FakeUpdateEngine.h"
#include "platform/updater/FeedUpdateEngine.h"
#include "support/TempFolder.h"
#include "updates/AppUpdater.h"

namespace lumvane::updates {
namespace {

using shell::ManualExecutor;

// The notice's identifier comes from the build, "update-140", and the title from both numbers,
// "1.4 (140)".
const platform::UpdateItem kUpdate{"1.4", "140", "Faster pictures.",
                                   "https://example.invalid/lumvane_1.4.deb", std::string(64, 'a')};
const platform::UpdateItem kNewer{"1.5", "150", "", "https://example.invalid/lumvane_1.5.deb",
                                  std::string(64, 'b')};

// The updater as the application makes it, over a scripted engine, the real notice poster with a
// delivery the test answers, and a defaults file that a relaunch reads again.
class AppUpdaterTest : public ::testing::Test {
  protected:
    // Every test starts with a configured updater; one that needs another calls launch() again.
    AppUpdaterTest() { launch(); }

    // Makes the updater afresh over the same defaults file, as a new process would.
    void launch(bool configured = true) {
        // The updater goes first, since it was given the notices and defaults dropped after it.
        // The recorded lists, the open deliveries and `dockless` are left alone, so a relaunch
        // adds to what was posted before.
        updater.reset();
        notices.reset();
        // The old store writes what it holds before the new one reads the file.
        defaults.reset();
        defaults = std::make_unique<platform::Defaults>(folder.file("defaults.json"));
        // Asks the defaults at each notice, so a switch changed in mid-test counts from the next
        // one.
        notices = std::make_unique<core::MacNotices>([this](core::MacNotice::Kind kind) {
            return core::isNoticeKindOn(core::MacNotice::switchKey(kind), *defaults);
        });
        // Records the notice and leaves its future open until deliver() answers, so a test can act
        // while a notice is still on its way.
        notices->installDelivery([this](const core::MacNotice& notice) {
            posted.push_back(notice.identifier);
            deliveries.emplace_back();
            return deliveries.back().get_future().share();
        });
        // `dockless` is read when asked, not copied, so a test can change it after the launch.
        UpdateReminder::Services services{*notices, *defaults, [this] { return dockless; },
                                          [this](const std::string& id) { withdrawn.push_back(id); },
                                          executor};
        updater = makeUpdater(services, [this, configured](platform::UserDriverDelegate& delegate) {
            auto made = std::make_unique<platform::FakeUpdateEngine>(delegate, configured);
            // Taken before ownership passes to the updater; the pointer is good only until that
            // updater is gone.
            engine = made.get();
            return made;
        });
    }

    // A scheduled check finds `item` while the application is not in immediate focus.
    void findOutOfFocus(const platform::UpdateItem& item = kUpdate) {
        // False means the engine doesn't show the update itself, which leaves it to the reminder.
        // Running the posted work then lets the notice go out before this returns.
        EXPECT_FALSE(engine->findScheduled(item, false));
        executor.runPosted();
    }

    // The notification service answers the oldest open delivery.
    void deliver(bool taken) {
        // Answers go in the order of posting; at() throws when no delivery is open, so a missing
        // notice can't pass unseen. The background work then picks up the result.
        deliveries.at(answered++).set_value(taken);
        executor.runBackground();
    }

    // The build whose notice was last taken, or none. It is what keeps a relaunch from repeating
    // that notice.
    std::optional<std::string> notifiedBuild() const {
        return defaults->string(UpdateReminder::kNotifiedBuildKey);
    }

    // Members are destroyed in reverse order, so the updater goes before the notices, defaults,
    // executor and folder it relies on.
    testing::TempFolder folder;
    ManualExecutor executor;
    std::unique_ptr<platform::Defaults> defaults;
    std::unique_ptr<core::MacNotices> notices;
    std::shared_ptr<AppUpdater> updater;
    platform::FakeUpdateEngine* engine = nullptr;
    bool dockless = true;
    std::vector<std::string> posted;
    std::vector<std::string> withdrawn;
    std::deque<std::promise<bool>> deliveries;
    // Index in `deliveries` of the oldest one without an answer.
    std::size_t answered = 0;
};

TEST_F(AppUpdaterTest, MirrorsTheEngineFromTheStart) {
    EXPECT_TRUE(engine->started);
    EXPECT_TRUE(updater->isConfigured());
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_TRUE(updater->checksAutomatically());

    // Counts one change from the engine and one from the switch, which makes two.
    int changes = 0;
    updater->setObserver([&changes] { ++changes; });
    engine->setCanCheck(false);
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->setChecksAutomatically(false);
    EXPECT_FALSE(updater->checksAutomatically());
    EXPECT_EQ(changes, 2);
}

// The updater over the real feed engine, whose feed answers only when the test lets it: while the
// owner's check runs, the updater says so and a second check starts nothing; without a feed
// nothing can be checked and the switch stays off.
TEST_F(AppUpdaterTest, OverTheFeedEngineOneCheckRunsAtATimeAndNoFeedChecksNothing) {
    // What the ports recorded. They hold it by reference, so each World is declared before its
    // updater and outlives it.
    struct World {
        std::vector<std::string> fetched;
        std::vector<std::function<void()>> timers;
    };
    const auto make = [this](World& world, bool withFeed) {
        platform::FeedUpdateEngine::Options options{
            withFeed ? "https://updates.example.invalid/feed.json" : "",
            withFeed ? core::Bytes(32, 7) : core::Bytes{}, 130, folder.file("downloads")};
        // The fetch notes the address and never calls its completion, so a started check stays
        // open for the rest of the test. Timers are kept but not run.
        platform::FeedUpdateEngine::Ports ports{
            .fetch = [&world](const std::string& url, std::size_t,
                              platform::FeedUpdateEngine::FetchDone) { world.fetched.push_back(url); },
            .openInstaller = [](const std::string&) { return false; },
            .immediateFocus = [] { return false; },
            .after = [&world](std::chrono::milliseconds,
                              std::function<void()> work) { world.timers.push_back(std::move(work)); },
        };
        UpdateReminder::Services services{*notices, *defaults, [] { return true; }, [](const std::string&) {},
                                          executor};
        return makeUpdater(services, [&](platform::UserDriverDelegate& delegate) {
            return std::make_unique<platform::FeedUpdateEngine>(options, ports, *defaults, delegate);
        });
    };

    World configured;
    const auto checking = make(configured, true);
    EXPECT_TRUE(checking->canCheckForUpdates());
    checking->checkForUpdates();
    EXPECT_FALSE(checking->canCheckForUpdates());
    // Neither this nor showWaitingUpdate() may start a fetch while the first is open, so the count
    // stays at one.
    checking->checkForUpdates();
    checking->showWaitingUpdate();
    EXPECT_EQ(configured.fetched.size(), 1u);

    World none;
    const auto unconfigured = make(none, false);
    EXPECT_FALSE(unconfigured->isConfigured());
    EXPECT_FALSE(unconfigured->canCheckForUpdates());
    // Without a feed the switch refuses to turn on, and no timer is set for a later check.
    unconfigured->setChecksAutomatically(true);
    EXPECT_FALSE(unconfigured->checksAutomatically());
    unconfigured->checkForUpdates();
    EXPECT_TRUE(none.fetched.empty());
    EXPECT_TRUE(none.timers.empty());
}

TEST_F(AppUpdaterTest, WithoutAFeedNothingCanBeChecked) {
    launch(false);
    EXPECT_FALSE(updater->isConfigured());
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_FALSE(updater->checksAutomatically());
}

TEST_F(AppUpdaterTest, ImmediateFocusLeavesTheUpdateToTheEnginesWindow) {
    // True means the engine shows the update, so the reminder keeps nothing and posts nothing.
    EXPECT_TRUE(engine->findScheduled(kUpdate, true));
    executor.runPosted();
    EXPECT_EQ(updater->reminder().waiting(), std::nullopt);
    EXPECT_TRUE(posted.empty());
}

TEST_F(AppUpdaterTest, AnUpdateOutOfFocusWaitsAndIsNoticedOnlyWithoutAMainWindow) {
    struct Case {
        const char* name;
        bool dockless;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {"with the main window", false, {}},
        {"tray alone", true, {"update-140"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new updater for each case, so the first case's waiting update doesn't carry over. The
        // first case posts nothing, so no stored build holds back the second one's notice.
        launch();
        posted.clear();
        dockless = c.dockless;
        int changes = 0;
        // Set after launch(), because the reminder is made anew with the updater.
        updater->reminder().setObserver([&changes] { ++changes; });
        findOutOfFocus();
        ASSERT_TRUE(updater->reminder().waiting());
        EXPECT_EQ(updater->reminder().waiting()->title(), "1.4 (140)");
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(posted, c.posted);
    }
}

TEST_F(AppUpdaterTest, AttentionOrTheSessionsEndWithdrawsTheNotice) {
    const std::pair<const char*, std::function<void(platform::FakeUpdateEngine&)>> endings[] = {
        {"attention", [](platform::FakeUpdateEngine& e) { e.attend(kUpdate); }},
        {"session end", [](platform::FakeUpdateEngine& e) { e.finishSession(); }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        launch();
        withdrawn.clear();
        // The first pass stores "140" in the file. Left there, it would hold back the second
        // pass's notice, and deliver() would find no open delivery.
        defaults->remove(UpdateReminder::kNotifiedBuildKey);
        findOutOfFocus();
        deliver(true);
        ending(*engine);
        EXPECT_EQ(updater->reminder().waiting(), std::nullopt);
        EXPECT_EQ(withdrawn, std::vector<std::string>{"update-140"});
    }
}

TEST_F(AppUpdaterTest, TheSameBuildAfterARelaunchIsNotNoticedAgainButANewerOneIs) {
    findOutOfFocus();
    deliver(true);
    EXPECT_EQ(notifiedBuild(), "140");

    // The update waits again, but the stored "140" holds back its notice: `posted` still has only
    // the entry from before the relaunch. Build 150 differs from the stored one and is posted.
    launch();
    findOutOfFocus();
    EXPECT_TRUE(updater->reminder().waiting());
    EXPECT_EQ(posted, std::vector<std::string>{"update-140"});

    findOutOfFocus(kNewer);
    EXPECT_EQ(posted, (std::vector<std::string>{"update-140", "update-150"}));
}

TEST_F(AppUpdaterTest, BecomingDocklessPostsOnceForTwoQuickRechecks) {
    dockless = false;
    findOutOfFocus();
    EXPECT_TRUE(posted.empty());

    dockless = true;
    // Both rechecks are queued before either runs, and the second must see that a notice is
    // already on its way. Once it is taken, a further recheck adds nothing either.
    updater->recheckReminder();
    updater->recheckReminder();
    executor.runPosted();
    EXPECT_EQ(posted, std::vector<std::string>{"update-140"});
    deliver(true);
    updater->recheckReminder();
    executor.runPosted();
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(AppUpdaterTest, ANoticeNotTakenIsTriedAgainLater) {
    findOutOfFocus();
    // An answer of false stores no build, so the recheck is free to post a second time; the next
    // deliver() answers that second posting.
    deliver(false);
    EXPECT_EQ(notifiedBuild(), std::nullopt);

    updater->recheckReminder();
    executor.runPosted();
    EXPECT_EQ(posted.size(), 2u);
    deliver(true);
    EXPECT_EQ(notifiedBuild(), "140");
}

// A notification centre that closes drops the posting: the notice was not taken, and the next
// look tries again.
TEST_F(AppUpdaterTest, ANoticeDroppedByAClosingCentreCountsAsNotTaken) {
    findOutOfFocus();
    // Assigning over the promise destroys its unanswered state, so the waiting future ends in a
    // broken-promise error. Counting it as answered keeps later calls in step.
    deliveries.at(answered++) = std::promise<bool>();  // the broken promise of dropped work
    executor.runBackground();
    EXPECT_EQ(notifiedBuild(), std::nullopt);

    updater->recheckReminder();
    executor.runPosted();
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(AppUpdaterTest, UpdateNoticesSwitchedOffStoreNothing) {
    defaults->set("notifiesOnUpdate", platform::DefaultsValue{false});
    // The update is found and waits, but the switch stops the notice. Because no build is stored,
    // switching notices on lets the recheck post for the same update.
    findOutOfFocus();
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(notifiedBuild(), std::nullopt);

    defaults->set("notifiesOnUpdate", platform::DefaultsValue{true});
    updater->recheckReminder();
    executor.runPosted();
    EXPECT_EQ(posted, std::vector<std::string>{"update-140"});
}

TEST_F(AppUpdaterTest, AnUpdateAttendedWhileItsNoticeIsOnItsWayIsWithdrawnOnArrival) {
    findOutOfFocus();
    // Asks the engine for one check on the user's behalf, which brings the waiting update to the
    // front.
    updater->showWaitingUpdate();
    EXPECT_EQ(engine->userChecks, 1);
    engine->attend(kUpdate);
    EXPECT_EQ(withdrawn, std::vector<std::string>{"update-140"});

    // The first withdrawal came before the notice had arrived, so it is repeated now. The build is
    // stored all the same, since the notice was taken.
    deliver(true);
    EXPECT_EQ(notifiedBuild(), "140");
    EXPECT_EQ(withdrawn, (std::vector<std::string>{"update-140", "update-140"}));
}

TEST_F(AppUpdaterTest, ARecheckDoesNothingOnceTheUpdaterIsGone) {
    findOutOfFocus();
    deliver(false);  // not taken: a recheck would post it again
    // Only queued here. The updater goes before the work runs, so the work has to notice that and
    // leave the single posting as it is.
    updater->recheckReminder();
    updater.reset();
    executor.runPosted();
    EXPECT_EQ(posted.size(), 1u);
}

}  // namespace
}  // namespace lumvane::updates
