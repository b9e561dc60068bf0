/*
 * Checks how a ModelCore turns changing accesses, leases, stage frames, certificates and app
 * lookups into the values its views read. A test changes the fakes, then triggers the model by a
 * direct call, a refresh or the passing of time. Nothing runs by itself: posted work waits for
 * runPosted, background jobs wait for runBackground, and timers wait for advance. The order of
 * those calls is therefore part of each scenario, and the job counts between them show what the
 * model has queued. A value checked before its queue runs shows what the views see meanwhile.
 */
#include <gtest/gtest.h>

#include "model/ModelFakes.h"

namespace lumvane::shell {
namespace {

using std::chrono::seconds;

// A frame whose picture is `number` × 2 pixels wide, so a test can tell which frame it shows;
// with no pixels, its picture cannot be made.
picture::FrameRef aFrame(int number, int quarterTurns = 0, bool hasPixels = true) {
    // A null picture stands for a failed conversion; the frame itself still exists. Frame 3 gives
    // a picture 6 wide and 2 high.
    return std::make_shared<const picture::Frame>(hasPixels ? picture::Picture::make(2 * number, 2) : nullptr,
                                                  nullptr, quarterTurns);
}

// Undoes the width rule of aFrame: a width of 20 is frame 10. The answer 0 means that no picture
// is shown, so test frames are numbered from 1.
int shownFrame(const ModelCore& model) {
    const auto& image = model.stageImage().get();
    return image ? image->width / 2 : 0;
}

// Each test starts with sharing on, one remote, one guest and one local access, two listed
// simulators, and a feed that shows simulator A. The base class holds the fakes and is built
// first, so services() can be used in the constructor.
class ModelRefreshTest : public ::testing::Test, protected ModelWorld {
  protected:
    // The data and feeds are filled before the model is made, so it never sees a half-built world.
    // Running the first background job here matters too: several tests expect exact job counts,
    // such as 1 after the first frame, and a job left over from the start would spoil them.
    ModelRefreshTest() {
        data->view.isSharing = true;
        data->view.accesses = {anAccess(1, "Ana"), aGuestAccess(2), aLocalAccess(3)};
        feeds.listing = std::vector{aSimulator("A", "iPhone 16"), aSimulator("B", "iPad Air")};
        feeds.feed->current.simulator = aSimulator("A", "iPhone 16");
        model = ModelCore::make(services(), data);
        executor.runBackground();  // the Xcode lookup
    }

    // Shared with the model, so a test that edits data->view changes what the next refresh reads.
    std::shared_ptr<FakeData> data = std::make_shared<FakeData>();
    std::shared_ptr<ModelCore> model;
    CapturedLog log;
};

// No refresh is called here: the model must notice the leases by its own timer as the executor
// advances. The second lease arrives while the first still holds the Mac awake, so it must not
// begin again, and clearing both at once must end it once.
TEST_F(ModelRefreshTest, KeepAwakeBeginsWithTheFirstLeaseAndEndsWithTheLastOnce) {
    data->view.leases[uuidNumber(1)] = aLease("a");
    executor.advance(seconds(3));
    data->view.leases[uuidNumber(2)] = aLease("g");
    executor.advance(seconds(2));
    data->view.leases.clear();
    executor.advance(seconds(3));
    EXPECT_EQ(keepAwake.calls,
              (std::vector<std::string>{"begin: Someone is using a simulator through Lumvane.", "end"}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"keeping the Mac awake: an access is in use",
                                                     "the Mac may sleep again: no access in use"}));
}

// Three leases cover the three kinds of holder. The expected order, Ana, guest, this Mac, is both
// the order of the accesses and that of the leases from oldest to newest.
TEST_F(ModelRefreshTest, MenuLinesNameTheGuestAndAskForTheLocalHolderByItsOwnKey) {
    const auto local = aLocalAccess(3);
    data->view.leases[uuidNumber(1)] = aLease("a", kNow - seconds(30));
    data->view.leases[uuidNumber(2)] = aLease("g", kNow - seconds(20));
    // The lease carries a browser id under which no simulator is recorded. The line can show
    // "iPhone 16" only if the model looks the choice up by thisMacBrowserID, as recorded below.
    data->view.leases[local.id] = aLease("browser-of-the-lease", kNow - seconds(10));
    feeds.chosen.shown[{uuidNumber(2), "g"}] = aSimulator("B", "iPad Air");
    feeds.chosen.shown[{local.id, access::thisMacBrowserID(local.id)}] = aSimulator("A", "iPhone 16");
    // Simulator C is missing from the listing, which holds only A and B, so Ana's line must show
    // her name alone.
    feeds.chosen.shown[{uuidNumber(1), "a"}] = aSimulator("C", "Not listed");
    model->refresh();

    std::vector<std::string> lines;
    for (const auto& use : model->menuBarUses.get())
        lines.push_back(use.line);
    EXPECT_EQ(lines, (std::vector<std::string>{"Ana", "Guest · iPad Air", "This Mac · iPhone 16"}));
    EXPECT_EQ(model->linkItems.get().size(), 3u);
}

// While neither the stage nor a settings pane is visible, values only they need keep their last
// state, but accesses, presences and menu lines must stay current.
TEST_F(ModelRefreshTest, HiddenFieldsFreezeWhileAccessesStillFollow) {
    model->setStageShown(true);
    certificates.certificate = servedCertificate(false);
    model->refresh();
    // A copy taken while the stage is shown, to compare with the value after the hidden refresh.
    const auto lineup = model->lineup.get();
    ASSERT_TRUE(model->certificate.get());
    ASSERT_EQ(model->shownSimulator.get(), aSimulator("A", "iPhone 16"));

    model->setStageShown(false);
    certificates.certificate.reset();
    // Everything from here to the advance changes behind a hidden stage. The certificate,
    // simulator and native size must not come through; the fourth access and its lease must.
    feeds.feed->current.simulator = aSimulator("B", "iPad Air");
    feeds.feed->current.nativeSize = std::pair{1179, 2556};
    data->view.accesses.push_back(anAccess(4, "Dan"));
    data->view.leases[uuidNumber(4)] = aLease("d");
    executor.advance(seconds(1));

    EXPECT_EQ(model->accesses.get().size(), 4u);
    EXPECT_EQ(model->presences.get().size(), 1u);
    EXPECT_EQ(model->menuBarUses.get().size(), 1u);
    EXPECT_TRUE(model->certificate.get());
    EXPECT_EQ(model->lineup.get(), lineup);
    // The native size became known only after hiding, so the screen points stay unset instead of
    // becoming 393 × 852.
    EXPECT_EQ(model->screenPoints.get(), std::nullopt);
    EXPECT_EQ(model->shownSimulator.get(), aSimulator("A", "iPhone 16"));

    model->settingsPaneAppeared();  // a settings pane shows them again
    EXPECT_FALSE(model->certificate.get());
    EXPECT_EQ(model->shownSimulator.get(), aSimulator("B", "iPad Air"));
}

// Each side is divided by the simulator's point scale and rounded to the nearest point, and the
// sides swap for odd quarter turns. With a scale of 3, 1179 × 2556 pixels give 393 × 852 points,
// and 852 × 393 after one or three turns.
TEST(StageScreenPoints, PixelsOverTheScaleSwappedForOddTurns) {
    const auto phone = aSimulator("A", "iPhone 16");
    auto unscaled = phone;
    unscaled.pointScale = 0;
    const std::pair<int, int> size{1179, 2556};
    EXPECT_EQ(stageScreenPoints(size, phone, 0), (simulators::Size{393, 852}));
    EXPECT_EQ(stageScreenPoints(size, phone, 1), (simulators::Size{852, 393}));
    EXPECT_EQ(stageScreenPoints(size, phone, 3), (simulators::Size{852, 393}));
    // Neither side divides evenly: 1181 / 3 is 393.67 and becomes 394, while 2557 / 3 is 852.33
    // and becomes 852. Two turns leave the sides in place.
    EXPECT_EQ(stageScreenPoints(std::pair{1181, 2557}, phone, 2), (simulators::Size{394, 852}));
    // A scale of 0 cannot be divided by, so there is no size, just as when the simulator or the
    // pixel size is unknown.
    EXPECT_EQ(stageScreenPoints(size, unscaled, 0), std::nullopt);
    EXPECT_EQ(stageScreenPoints(size, std::nullopt, 0), std::nullopt);
    EXPECT_EQ(stageScreenPoints(std::nullopt, phone, 0), std::nullopt);
}

// Frames may arrive faster than they can be converted. The model keeps one conversion running and
// only the newest waiting frame, so the work does not pile up and the stage catches up in one
// step.
TEST_F(ModelRefreshTest, TenFramesDuringOneConversionGiveOneMorePictureFromTheTenth) {
    model->setStageShown(true);
    ASSERT_TRUE(feeds.feed->sink);
    feeds.feed->sink(aFrame(1));
    executor.runPosted();
    EXPECT_EQ(executor.backgroundJobs(), 1u);  // converting frame 1
    // Nine frames arrive while frame 1 is still being converted. They carry one quarter turn,
    // unlike frame 1, so the turn checked later must come from the same frame as the picture.
    for (int number = 2; number <= 10; ++number)
        feeds.feed->sink(aFrame(number, 1));
    // A busy main executor holds one post with the newest frame, not one post per frame.
    EXPECT_EQ(executor.postedJobs(), 1u);
    // The main executor takes frame 10, which must wait because frame 1 still occupies the
    // background.
    executor.runPosted();
    EXPECT_EQ(executor.backgroundJobs(), 1u);  // never two at once

    executor.runBackground();
    EXPECT_EQ(shownFrame(*model), 1);
    EXPECT_EQ(executor.backgroundJobs(), 1u);  // the newest waiting frame, next
    executor.runBackground();
    // The picture goes straight from frame 1 to frame 10; frames 2 to 9 are never shown.
    EXPECT_EQ(shownFrame(*model), 10);
    EXPECT_EQ(model->stageQuarterTurns.get(), 1);
    EXPECT_EQ(model->stageImageDeviceID(), "A");
    EXPECT_EQ(executor.backgroundJobs(), 0u);
    // Sharing is on: no grey picture is made.
    EXPECT_FALSE(model->stageGreyImage().get());

    // A failed conversion must clear the stage; otherwise frame 10 would stay up as if it were
    // current.
    feeds.feed->sink(aFrame(11, 0, false));  // its picture cannot be made
    executor.runPosted();
    executor.runBackground();
    EXPECT_FALSE(model->hasStageImage.get());
}

// The grey picture exists only while sharing is off. It has to appear for a picture already on the
// stage, without waiting for a new frame, and then for each frame that follows.
TEST_F(ModelRefreshTest, WhileSharingIsOffTheStagePictureIsGreyedBesideIt) {
    model->setStageShown(true);
    feeds.feed->sink(aFrame(1));
    executor.runPosted();
    executor.runBackground();
    ASSERT_EQ(shownFrame(*model), 1);
    EXPECT_FALSE(model->stageGreyImage().get());

    // Sharing goes off: the picture shown is greyed, off the main executor.
    data->view.isSharing = false;
    // The refresh only queues the greying, so the grey picture is still missing until the
    // background runs.
    model->refresh();
    EXPECT_FALSE(model->stageGreyImage().get());
    executor.runBackground();
    ASSERT_TRUE(model->stageGreyImage().get());
    // A width of 2 shows that it was made from frame 1.
    EXPECT_EQ(model->stageGreyImage().get()->width, 2);

    // Each frame now comes with its own grey picture.
    feeds.feed->sink(aFrame(3));
    executor.runPosted();
    executor.runBackground();
    // One background pass delivers both pictures of frame 3, each 6 wide, so the stage never pairs
    // a new picture with an old grey one.
    EXPECT_EQ(shownFrame(*model), 3);
    ASSERT_TRUE(model->stageGreyImage().get());
    EXPECT_EQ(model->stageGreyImage().get()->width, 6);
    EXPECT_EQ(executor.backgroundJobs(), 0u);
}

// A frame can be overtaken by a feed change at two points: during its conversion, or while its
// post still waits for the main executor. Both are set up here, and neither frame may reach the
// stage of the new feed.
TEST_F(ModelRefreshTest, AFrameOfAFeedNoLongerOnTheStageNeverShows) {
    model->setStageShown(true);
    // Keeps the first feed alive after feeds.feed is replaced, so that its sink can still be
    // examined.
    const auto old = feeds.feed;
    old->sink(aFrame(1));
    executor.runPosted();  // converting
    old->sink(aFrame(2));  // posted, not yet accepted
    feeds.feed = std::make_shared<FakeStageFeed>("B");
    model->refresh();
    EXPECT_FALSE(old->sink);  // the stage let go of it
    executor.runPosted();
    // The first pass finishes frame 1, and the second would run a conversion of frame 2 had one
    // been queued behind it.
    executor.runBackground();
    executor.runBackground();
    EXPECT_EQ(shownFrame(*model), 0);

    // Hiding the stage must also detach the current feed, not just one that was replaced.
    model->setStageShown(false);
    EXPECT_FALSE(feeds.isInView);
    EXPECT_FALSE(feeds.feed->sink);
}

// A feed may already hold a frame when the stage turns to it. That frame must be shown at once,
// since a still screen may send no other.
TEST_F(ModelRefreshTest, AFeedChangeClearsThePictureAndHandsOverTheLatestFrame) {
    feeds.feed->current.latest = aFrame(3);
    model->setStageShown(true);
    executor.runBackground();
    EXPECT_EQ(shownFrame(*model), 3);
    model->refresh();  // the same feed: only watched longer
    // Showing the stage and refreshing it each ask for three seconds of watching. The unchanged
    // feed does not hand over frame 3 again, so no conversion is queued.
    EXPECT_EQ(feeds.feed->watches, (std::vector<std::chrono::nanoseconds>{seconds(3), seconds(3)}));
    EXPECT_EQ(executor.backgroundJobs(), 0u);

    feeds.feed = std::make_shared<FakeStageFeed>("B");
    feeds.feed->current.latest = aFrame(4);
    model->refresh();
    // The old picture goes before the new one is ready; otherwise simulator A's screen would stand
    // under simulator B for a while.
    EXPECT_FALSE(model->hasStageImage.get());
    executor.runBackground();
    EXPECT_EQ(shownFrame(*model), 4);
    EXPECT_EQ(model->stageImageDeviceID(), "B");
}

// While a settings pane shows, a check repeats after ten seconds, but a new simulator is checked
// without that wait. The clock and the executor's timers are separate and must be advanced
// together.
TEST_F(ModelRefreshTest, SettingsCheckRunsAtMostEveryTenSecondsAndAgainWhenTheSimulatorChanges) {
    apps.open["A"] = {"com.example.maps", "Maps"};
    model->settingsPaneAppeared();
    executor.runAll();
    EXPECT_EQ(model->app.get(), (OpenApp{.identifier = "com.example.maps", .name = "Maps"}));

    // Nine refreshes pass without a lookup. The tenth second then brings the second lookup of A.
    for (int second = 1; second <= 9; ++second) {
        clock.advance(seconds(1));
        executor.advance(seconds(1));
    }
    EXPECT_EQ(executor.backgroundJobs(), 0u);
    clock.advance(seconds(1));
    executor.advance(seconds(1));
    executor.runAll();
    EXPECT_EQ(apps.lookups, (std::vector<std::string>{"A", "A"}));

    // Only one second has passed since the last check, so the lookup of B comes from the change
    // alone. B has no open app, and the one read from A must not remain.
    feeds.feed->current.simulator = aSimulator("B", "iPad Air");
    clock.advance(seconds(1));
    executor.advance(seconds(1));
    executor.runAll();
    EXPECT_EQ(apps.lookups, (std::vector<std::string>{"A", "A", "B"}));
    EXPECT_EQ(model->app.get(), std::nullopt);
}

// However often the owner switches tabs while a check waits for the simulator, one check runs,
// and one asked for meanwhile follows it.
TEST_F(ModelRefreshTest, OneSettingsCheckRunsAtATimeAndOneAskedMeanwhileFollowsIt) {
    apps.open["A"] = {"com.example.maps", "Maps"};
    // Lookups now stay unanswered until answerHeld, which keeps the first check running through
    // all the tab changes.
    apps.holdsLookups = true;
    model->settingsPaneAppeared();
    for (int tab = 0; tab < 8; ++tab) {
        model->settingsPaneActivated();
        executor.runAll();
    }
    EXPECT_EQ(apps.lookups, std::vector<std::string>{"A"});
    EXPECT_EQ(model->app.get(), std::nullopt);

    // The first answer is published and frees the way for the follow-up, so a second lookup of A
    // appears.
    apps.answerHeld();
    executor.runAll();
    EXPECT_EQ(model->app.get(), (OpenApp{.identifier = "com.example.maps", .name = "Maps"}));
    EXPECT_EQ(apps.lookups, (std::vector<std::string>{"A", "A"}));
    // Eight requests were merged into one follow-up: after its answer there are still two lookups,
    // not nine.
    apps.answerHeld();
    executor.runAll();
    EXPECT_EQ(apps.lookups.size(), 2u);
}

// The trust of the machine's authority comes from a certificate database that may be slow to
// open: it is read in the background, and published when read.
TEST_F(ModelRefreshTest, TheTrustIsReadInTheBackground) {
    certificates.isTrusted = true;
    model->settingsPaneAppeared();
    // Still no read after the pane appeared, which shows that the call itself did not wait for the
    // database.
    EXPECT_EQ(certificates.trustReads, 0);
    EXPECT_FALSE(model->isCertificateTrustedOnThisMac.get());
    executor.runAll();
    EXPECT_EQ(certificates.trustReads, 1);
    EXPECT_TRUE(model->isCertificateTrustedOnThisMac.get());
}

// The lookup is asked for A, and the shown simulator becomes B before the answer arrives.
// Publishing it would show A's app under B.
TEST_F(ModelRefreshTest, AnOpenAppReadForASimulatorTheStageLeftIsDropped) {
    apps.open["A"] = {"com.example.maps", "Maps"};
    model->settingsPaneAppeared();
    model->shownSimulator.set(aSimulator("B", "iPad Air"));
    executor.runAll();
    EXPECT_EQ(model->app.get(), std::nullopt);
}

// A failure becomes a message and keeps the error's flag; the next success must clear that message
// and update the status. Only the failure is logged.
TEST_F(ModelRefreshTest, LoginItemChangesShowTheirProblem) {
    model->settingsPaneAppeared();
    loginItem.failure = LoginItemError{"Operation not permitted", true};
    model->changeLoginItem(true);
    EXPECT_EQ(model->loginItemProblem.get(),
              (LoginItemProblem{"Lumvane could not be set to open at login: Operation not permitted", true}));
    loginItem.failure.reset();
    model->changeLoginItem(true);
    EXPECT_EQ(model->loginItemProblem.get(), std::nullopt);
    EXPECT_EQ(model->loginItemStatus.get(), LoginItemStatus::enabled);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"could not change the login item: Operation not permitted"});
}

// The switches before and after a change are compared place by place. The system is asked only if
// one went from off to on and the owner has not yet decided.
TEST_F(ModelRefreshTest, NotificationPermissionIsAskedOnlyWhenASwitchTurnsOnUndecided) {
    struct Case {
        const char* what;
        core::NotificationAuthorization status;
        std::vector<bool> before, after;
        int prompts;
    };
    const Case cases[] = {
        {"turned on, undecided",
         core::NotificationAuthorization::notDetermined,
         {false, true},
         {true, true},
         1},
        {"turned off, undecided", core::NotificationAuthorization::notDetermined, {true}, {false}, 0},
        {"turned on, denied", core::NotificationAuthorization::denied, {false}, {true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apps.status = c.status;
        // The fake is shared by all cases, so its count starts again for each one.
        apps.prompts = 0;
        model->notificationStatus.set(c.status);
        model->requestNotificationPermission(c.before, c.after);
        executor.runBackground();
        EXPECT_EQ(apps.prompts, c.prompts);
        // The fake grants the request, so a prompt ends in authorized; without a prompt the status
        // must stay as it was.
        EXPECT_EQ(model->notificationStatus.get(),
                  c.prompts ? core::NotificationAuthorization::authorized : c.status);
    }
}

TEST_F(ModelRefreshTest, AppActionsLogAndReadTheOpenAppAgainAtOnce) {
    model->settingsPaneAppeared();
    executor.runAll();
    std::vector<std::optional<std::string>> answers;
    model->openApp({"com.example.maps", "Maps"}, aSimulator("A", "iPhone 16"));
    model->openApp({"broken", "Broken"}, aSimulator("A", "iPhone 16"));
    executor.runAll();  // each refresh after an action checks again at once
    // One lookup comes from the pane and one from each action, even the failed one. The clock
    // never moves here, so the ten-second wait would have held back the last two.
    EXPECT_EQ(apps.lookups.size(), 3u);

    model->installApp("/tmp/Notes.app", [&](auto problem) { answers.push_back(problem); });
    executor.runBackground();
    apps.refusal = http::WebText::key("common_msg_no_simulator_sight");
    model->installApp("/tmp/Notes.app", [&](auto problem) { answers.push_back(problem); });
    executor.runBackground();
    // With no simulator shown, the install is refused at once: its answer is checked without
    // running the background again.
    model->shownSimulator.set(std::nullopt);
    model->installApp("/tmp/Notes.app", [&](auto problem) { answers.push_back(problem); });
    EXPECT_EQ(answers,
              (std::vector<std::optional<std::string>>{std::nullopt, "No simulator is running to show.",
                                                       "No simulator is running to show."}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"app opened from the Mac: com.example.maps",
                                                     "app not opened from the Mac: broken"}));

    // A refusal is told in the machine's language, whatever the application's.
    auto inSpanish = services();
    inSpanish.machineLanguage = core::Language::spanish;
    const auto spanish = ModelCore::make(inSpanish, data);
    // A simulator is set so that the answer comes from the refusal of the install, still in place
    // in the shared fake, and not from the missing simulator.
    spanish->shownSimulator.set(aSimulator("A", "iPhone 16"));
    spanish->installApp("/tmp/Notes.app", [&](auto problem) { answers.push_back(problem); });
    executor.runBackground();
    EXPECT_EQ(answers.back(), "No hay ningún simulador en marcha que mostrar.");
}

// The limit is exact: 14 × 86,400 = 1,209,600 seconds before expiry there is no warning yet, and
// one second later there is. It remains after the certificate has expired.
TEST_F(ModelRefreshTest, TheExpiryWarningShowsWithinFourteenDaysAndAfterExpiry) {
    EXPECT_EQ(model->certificateExpiryText(kNow), std::nullopt);  // nothing served
    model->certificate.set(servedCertificate(false));
    const auto expiry = kNow + std::chrono::hours(24 * 30);  // the test certificate's
    const auto fourteenDays = std::chrono::seconds(1'209'600);
    EXPECT_EQ(model->certificateExpiryText(expiry - fourteenDays), std::nullopt);
    EXPECT_TRUE(model->certificateExpiryText(expiry - fourteenDays + seconds(1)));
    EXPECT_TRUE(model->certificateExpiryText(expiry + seconds(1)));
}

}  // namespace
}  // namespace lumvane::shell
