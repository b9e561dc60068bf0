/*
 * Drives the update engine through checks, offers, installs and its schedule with no network and
 * no real waiting. The fixture hands the engine ports that only queue work: fetches go to
 * `pending`, timers to `timers`, and a test runs them with runFetches or runTimer, so it can look
 * at the state in between. The feed on disk offers build 140 to an engine that is build 130, and a
 * test changes the feed, the package or a flag before it lets the next step run. The delegate's
 * calls are kept as short texts whose order is compared.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "base/Digest.h"
#include "platform/updater/FeedUpdateEngine.h"
#include "platform/updater/QtUpdateFetcher.h"
#include "support/TempFolder.h"
#include "support/UpdateFeedSigner.h"

namespace lumvane::platform {
namespace {

using Phase = UpdateWindowState::Phase;

// Two lowercase digits for each byte, the high half first: 0x4f gives index 4 and then 15, so
// "4f". The feed's package hash is written in this form.
std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const auto byte : bytes)
        text += "0123456789abcdef"[byte >> 4], text += "0123456789abcdef"[byte & 15];
    return text;
}

// Records the driver delegate's callbacks in order.
class RecordingDelegate final : public UserDriverDelegate {
  public:
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    // `focused` in the fixture reaches this through the engine and so decides whether a scheduled
    // update is shown or left to the reminder.
    bool shouldHandleShowingScheduledUpdate(const UpdateItem&, bool immediateFocus) override {
        return immediateFocus;
    }
    void willHandleShowingUpdate(bool handle, const UpdateItem& item, const UpdateState& state) override {
        // The item's `version` is the build, not the name people see: offered() is logged as "show
        // 140 asked", and 1.4 appears nowhere.
        calls.push_back(std::string(handle ? "show " : "remind ") + item.version +
                        (state.userInitiated ? " asked" : " scheduled"));
    }
    void didReceiveUserAttention(const UpdateItem& item) override {
        calls.push_back("attention " + item.version);
    }
    void willFinishUpdateSession() override { calls.push_back("finish"); }

    std::vector<std::string> calls;
};

// The feed engine over file:// fixtures: a package, a feed signed with the test's key, and a
// fetcher whose answers wait until the test runs them, as the network's would.
class FeedUpdateEngineTest : public ::testing::Test {
  protected:
    FeedUpdateEngineTest() : defaults(folder.file("defaults.json")) {
        writeFile("lumvane_1.4.deb", package);
        publishFeed();
    }

    // Without a feed both the address and the key are empty. The ports capture the fixture, and
    // engines made by one test share its defaults and delegate, so a skipped build or a recorded
    // call carries over to the next engine.
    std::unique_ptr<FeedUpdateEngine> makeEngine(bool withFeed = true) {
        FeedUpdateEngine::Options options{withFeed ? "file://" + folder.file("feed.json") : "",
                                          withFeed ? key.publicKey() : core::Bytes{}, 130,
                                          folder.file("downloads")};
        FeedUpdateEngine::Ports ports{
            .fetch =
                [this](const std::string& url, std::size_t limit, FeedUpdateEngine::FetchDone done) {
                    // The file is read when the queued work runs, not when the engine asks, so a
                    // test can still replace it in between.
                    pending.push_back([url, limit, done] { done(QtUpdateFetcher::readFileUrl(url, limit)); });
                },
            .openInstaller =
                [this](const std::string& path) {
                    // The path is recorded even when the opening is then reported as failed, which
                    // is why the case with no installer still counts one opened path.
                    opened.push_back(path);
                    return installerOpens;
                },
            .immediateFocus = [this] { return focused; },
            .after = [this](std::chrono::milliseconds delay,
                            std::function<void()> work) { timers.emplace_back(delay, std::move(work)); },
        };
        return std::make_unique<FeedUpdateEngine>(options, ports, defaults, delegate);
    }

    // Writes the feed for `item`, signed by `signer` (the test's key unless another is given).
    void publishFeed(UpdateItem changed = {}, const testing::UpdateFeedSigner* signer = nullptr) {
        // An item with an empty build stands for offered(), so a changed item has to carry a build
        // to be used.
        writeFile("feed.json", (signer ? *signer : key).feed(changed.version.empty() ? offered() : changed));
    }

    UpdateItem offered() const {
        // The hash is taken from the `package` member, not from the file, so overwriting the file
        // leaves the feed promising the old bytes.
        return {"1.4", "140", "Faster pictures.", "file://" + folder.file("lumvane_1.4.deb"),
                hexOf(core::sha256(std::string_view(package)))};
    }

    void writeFile(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the whole text is
        // on disk before anything reads it. An existing file is replaced.
        std::ofstream(folder.file(name)) << text;
    }

    void runFetches() {
        // Loops until the queue is empty because an answer may make the engine ask for something
        // else. Each entry is taken out before it runs, so a fetch queued meanwhile cannot disturb
        // it.
        while (!pending.empty()) {
            auto next = std::move(pending.front());
            pending.pop_front();
            next();
        }
    }

    // Runs the timer that is due next.
    void runTimer() {
        // A failed assertion leaves only this helper; the test that called it goes on.
        ASSERT_FALSE(timers.empty());
        // Takes the timer that was added first and ignores its delay. It is removed before its
        // work runs, so a timer left afterwards is one that the work itself set.
        auto work = std::move(timers.front().second);
        timers.pop_front();
        work();
        runFetches();
    }

    // `defaults` is built from a path in this folder, so the folder has to stay declared above it.
    testing::TempFolder folder;
    Defaults defaults;
    testing::UpdateFeedSigner key;
    RecordingDelegate delegate;
    const std::string package = "the package's bytes";
    std::deque<std::function<void()>> pending;
    std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::vector<std::string> opened;
    bool installerOpens = true;
    bool focused = false;
};

TEST_F(FeedUpdateEngineTest, TheOwnersCheckOffersANewerBuildInTheWindow) {
    const auto engine = makeEngine();
    int changes = 0;
    engine->setObserver([&changes] { ++changes; });
    engine->checkForUpdates();
    // The fetch is still queued here, and while a check is under way no second one may begin.
    EXPECT_FALSE(engine->canCheckForUpdates());
    EXPECT_EQ(engine->window().phase, Phase::checking);

    runFetches();
    EXPECT_EQ(engine->window().phase, Phase::offering);
    EXPECT_EQ(engine->window().item, offered());
    engine->later();
    EXPECT_EQ(engine->window().phase, Phase::hidden);
    EXPECT_TRUE(engine->canCheckForUpdates());
    // The window went through three phases, checking, offering and hidden, but the observer ran
    // twice, as often as canCheckForUpdates changed.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"show 140 asked", "attention 140", "finish"}));
}

TEST_F(FeedUpdateEngineTest, AFeedThatIsNotTheDistributorsIsRefused) {
    const testing::UpdateFeedSigner stranger;
    UpdateItem tampered = offered();
    tampered.notes = "Something else.";
    struct Case {
        const char* name;
        std::function<void()> publish;
        UpdateFailure failure;
    };
    // Each case writes or removes the whole feed file, so nothing of the case before it remains.
    // The feed with no hash has no signature either and counts as malformed, not as untrusted.
    const Case cases[] = {
        {"another key", [&] { publishFeed(offered(), &stranger); }, UpdateFailure::feedNotTrusted},
        {"a field changed after signing",
         [&] {
             // The case before left a stranger's feed behind, so a properly signed one has to be
             // written before it is altered.
             publishFeed();
             const std::string signedFeed = [&] {
                 std::ifstream in(folder.file("feed.json"));
                 return std::string(std::istreambuf_iterator<char>(in), {});
             }();
             std::string changed = signedFeed;
             // One word of equal length is swapped and the JSON stays well formed, which leaves
             // the signature as the only thing that can fail.
             changed.replace(changed.find("Faster"), 6, "Slower");
             writeFile("feed.json", changed);
         },
         UpdateFailure::feedNotTrusted},
        {"no hash", [&] { writeFile("feed.json", R"({"version":"1.4","build":"140"})"); },
         UpdateFailure::feedMalformed},
        {"a build that is no number",
         [&] {
             // Signed with the right key, so the feed is trusted and it is the build "14a" that is
             // refused.
             publishFeed({"1.4", "14a", "", offered().url, offered().sha256});
         },
         UpdateFailure::feedMalformed},
        {"no feed file", [&] { std::filesystem::remove(folder.file("feed.json")); },
         UpdateFailure::feedUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.publish();
        const auto engine = makeEngine();
        engine->checkForUpdates();
        runFetches();
        EXPECT_EQ(engine->window().phase, Phase::failed);
        EXPECT_EQ(engine->window().failure, c.failure);
        // The failed window holds the session open until it is closed; then a new check is
        // possible.
        engine->close();
        EXPECT_TRUE(engine->canCheckForUpdates());
    }
}

TEST_F(FeedUpdateEngineTest, TheOwnersCheckSaysWhenThisBuildIsTheNewest) {
    // The feed's build equals the engine's own, 130 against 130, and only a higher one is an
    // offer.
    publishFeed({"1.3", "130", "", offered().url, offered().sha256});
    const auto engine = makeEngine();
    engine->checkForUpdates();
    runFetches();
    EXPECT_EQ(engine->window().phase, Phase::upToDate);
    EXPECT_EQ(delegate.calls, std::vector<std::string>{});
}

TEST_F(FeedUpdateEngineTest, InstallingHandsTheVerifiedPackageToTheInstaller) {
    const auto engine = makeEngine();
    engine->checkForUpdates();
    runFetches();
    engine->install();
    // The package's fetch waits in the queue, so this phase can be seen before the download runs.
    EXPECT_EQ(engine->window().phase, Phase::downloading);
    runFetches();
    EXPECT_EQ(engine->window().phase, Phase::handedOver);
    // The saved file keeps the last part of the package's address as its name, inside the
    // downloads folder given in the options.
    const std::string saved = folder.file("downloads/lumvane_1.4.deb");
    EXPECT_EQ(opened, std::vector<std::string>{saved});
    std::ifstream in(saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
}

TEST_F(FeedUpdateEngineTest, APackageThatDoesNotMatchItsFeedOrCannotBeOpenedFails) {
    struct Case {
        const char* name;
        std::string packageOnDisk;
        bool installerOpens;
        UpdateFailure failure;
        std::size_t opened;
    };
    // The count of opened paths shows the order of the steps: a package with the wrong hash never
    // reaches the installer, while a sound one does and fails only there.
    const Case cases[] = {
        {"changed package", "another package", true, UpdateFailure::packageNotTrusted, 0},
        {"no installer", package, false, UpdateFailure::installerNotOpened, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        installerOpens = c.installerOpens;
        const auto engine = makeEngine();
        engine->checkForUpdates();
        runFetches();
        // Replaced after the feed was accepted, so the offer stands and the mismatch comes to
        // light only when the package is downloaded.
        writeFile("lumvane_1.4.deb", c.packageOnDisk);
        engine->install();
        runFetches();
        EXPECT_EQ(engine->window().phase, Phase::failed);
        EXPECT_EQ(engine->window().failure, c.failure);
        EXPECT_EQ(opened.size(), c.opened);
        writeFile("lumvane_1.4.deb", package);
    }
}

TEST_F(FeedUpdateEngineTest, AScheduledUpdateOutOfFocusIsLeftToTheReminder) {
    const auto engine = makeEngine();
    engine->start();
    // start() sets one timer and checks nothing yet; the first check comes when that timer runs.
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers.front().first, FeedUpdateEngine::kFirstCheck);
    runTimer();
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"remind 140 scheduled"});
    EXPECT_EQ(engine->window().phase, Phase::hidden);
    EXPECT_TRUE(engine->canCheckForUpdates());
    // The finished check has set the next timer, now with the regular interval instead of the
    // first delay.
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers.front().first, FeedUpdateEngine::kCheckInterval);

    // A later scheduled check that fails leaves the reminded update waiting.
    std::filesystem::remove(folder.file("feed.json"));
    runTimer();
    // The failed check adds no call, not even "finish", so the owner is not disturbed by it.
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"remind 140 scheduled"});
    EXPECT_TRUE(engine->canCheckForUpdates());

    // Shown from the reminder: the owner's check, whose window is the owner's attention.
    publishFeed();
    engine->checkForUpdates();
    runFetches();
    EXPECT_EQ(delegate.calls.back(), "attention 140");
}

TEST_F(FeedUpdateEngineTest, AScheduledUpdateInFocusShowsAtOnceUnlessSkipped) {
    focused = true;
    const auto engine = makeEngine();
    engine->start();
    runTimer();
    EXPECT_EQ(engine->window().phase, Phase::offering);
    engine->skip();
    EXPECT_EQ(defaults.string(FeedUpdateEngine::kSkippedBuildKey), "140");

    // Cleared so that the list below holds only what the next scheduled check causes.
    delegate.calls.clear();
    runTimer();
    // The skipped build is found again but neither shown nor reminded of; the session just ends.
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"finish"});
    EXPECT_EQ(engine->window().phase, Phase::hidden);

    // The owner's own check still offers a skipped build.
    engine->checkForUpdates();
    runFetches();
    EXPECT_EQ(engine->window().phase, Phase::offering);
}

TEST_F(FeedUpdateEngineTest, AutomaticChecksTurnedOffStopTheSchedule) {
    const auto engine = makeEngine();
    engine->start();
    engine->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(engine->automaticallyChecksForUpdates());
    EXPECT_EQ(defaults.boolean(FeedUpdateEngine::kChecksAutomaticallyKey), false);
    // Turning the checks off does not take away the timer that start() set. When it runs it checks
    // nothing and sets no successor, which is how the schedule ends.
    runTimer();
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_TRUE(timers.empty());
}

TEST_F(FeedUpdateEngineTest, WithoutAFeedNothingIsEverChecked) {
    const auto engine = makeEngine(false);
    engine->start();
    engine->checkForUpdates();
    engine->setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(engine->isConfigured());
    EXPECT_FALSE(engine->canCheckForUpdates());
    // Asking for automatic checks has no effect without a feed: the setting still reads false and
    // no timer is set.
    EXPECT_FALSE(engine->automaticallyChecksForUpdates());
    EXPECT_TRUE(timers.empty());
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(engine->window().phase, Phase::hidden);
}

}  // namespace
}  // namespace lumvane::platform
