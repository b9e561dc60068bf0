/*
 * Checks how the open app and the installed apps are looked up, cached and parsed, without a real
 * simulator. The fixture answers tool commands from a table and records them, so a test can tell a
 * cached answer from a new lookup by the count of commands. Coroutines run on the test's own
 * context, and time passes only when a test advances the fake clock. The tests further down feed
 * fixed text straight to the parsers, the name ordering and the text cutting.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <mutex>
#include <nlohmann/json.hpp>

#include "apps/AppDefaults.h"
#include "apps/AppText.h"
#include "apps/FreshLookup.h"
#include "apps/OpenApps.h"
#include "apps/SimulatorEnvironment.h"
#include "platform/defaults/Defaults.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

namespace lumvane::apps {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Four entries, of which two survive parsing: a complete user app and one with only an identifier
// and a path. The system app and the user app without a path are there to be dropped. Tests index
// the result, so the order of the entries matters.
constexpr char kInstalledListing[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>com.example.notes</key><dict>
  <key>ApplicationType</key><string>User</string>
  <key>CFBundleIdentifier</key><string>com.example.notes</string>
  <key>Path</key><string>/data/ABC/Notes.app</string>
  <key>CFBundleName</key><string>Notes</string>
  <key>CFBundleShortVersionString</key><string>2.1</string>
  <key>CFBundleVersion</key><string>44</string>
</dict>
<key>com.example.bare</key><dict>
  <key>ApplicationType</key><string>User</string>
  <key>CFBundleIdentifier</key><string>com.example.bare</string>
  <key>Path</key><string>/data/DEF/Bare.app</string>
</dict>
<key>com.apple.Maps</key><dict>
  <key>ApplicationType</key><string>System</string>
  <key>CFBundleIdentifier</key><string>com.apple.Maps</string>
  <key>Path</key><string>/System/Maps.app</string>
</dict>
<key>com.example.pathless</key><dict>
  <key>ApplicationType</key><string>User</string>
  <key>CFBundleIdentifier</key><string>com.example.pathless</string>
</dict>
</dict></plist>)";

// The open apps over a scripted simulator tool: each command's output by its first argument, and
// every run recorded.
class OpenAppsTest : public ::testing::Test {
  protected:
    OpenAppsTest() {
        apps = OpenApps::make(
            OpenApps::Services{.simctl = [this](const Strings& arguments, const std::optional<std::string>&,
                                                bool, const std::map<std::string, std::string>&,
                                                double) -> std::optional<simulators::ToolResult> {
                                   std::scoped_lock lock(mutex);
                                   runs.push_back(arguments);
                                   // The first argument alone selects the output, so a test
                                   // scripts one reply per command whatever the other arguments
                                   // are.
                                   const auto found = outputs.find(arguments[0]);
                                   // A command without a scripted output fails with status 1, so a
                                   // test that needs a launch to succeed must script it first.
                                   if (found == outputs.end())
                                       return simulators::ToolResult{1, ""};
                                   return found->second;
                               },
                               .defaults = defaults,
                               .blocking = blocking,
                               .clock = clock});
        outputs["listapps"] = {0, kInstalledListing};
        // Only the header line: no app runs until a test calls running().
        outputs["spawn"] = {0, "PID\tStatus\tLabel\n"};
    }

    template <typename T>
    T await(asio::awaitable<T> work) {
        // The spawned coroutine counts as work of the context, so run() returns only once it has
        // finished, and get() then has its result or rethrows its exception.
        auto result = asio::co_spawn(io, std::move(work), asio::use_future);
        // A context that ran out of work stays stopped, and without the restart a second await in
        // the same test would run nothing.
        io.restart();
        io.run();
        return result.get();
    }

    // Replaces the whole process listing, so the given app becomes the only one running, as
    // process 42. The bracketed suffixes after the identifier are what the parser has to cut off.
    void running(const std::string& identifier) {
        outputs["spawn"] = {
            0, "PID\tStatus\tLabel\n42\t0\tUIKitApplication:" + identifier + "[7a1c][rb-legacy]\n"};
    }
    std::size_t runCount() {
        std::scoped_lock lock(mutex);
        return runs.size();
    }

    // Declared before the defaults, whose file lies in it, so that the folder outlives them.
    testing::TempFolder folder;
    platform::Defaults defaults{folder.file("defaults.json")};
    testing::FakeClock clock;
    asio::io_context io;
    // After the context, which the pool's last tasks post their results into.
    core::BlockingPool blocking;
    std::mutex mutex;
    std::map<std::string, simulators::ToolResult> outputs;
    std::vector<Strings> runs;  // Guarded by mutex.
    std::shared_ptr<OpenApps> apps;
};

// With no chosenApp.U value set, the answer is none before the tool is asked at all.
TEST_F(OpenAppsTest, NoChosenAppRunsNoCommand) {
    EXPECT_EQ(await(apps->findOpen("U")), std::nullopt);
    EXPECT_EQ(runCount(), 0U);
}

TEST_F(OpenAppsTest, TheChosenAppIsOpenOnlyWhileItRunsAndALaunchLooksAgain) {
    defaults.set("chosenApp.U", platform::DefaultsValue{std::string("com.example.notes")});
    EXPECT_EQ(await(apps->findOpen("U")), std::nullopt);
    running("com.example.notes");
    // The none is kept for 10 s ...
    EXPECT_EQ(await(apps->findOpen("U")), std::nullopt);
    EXPECT_EQ(runCount(), 2U);
    // ... unless a launch makes the app the chosen one again.
    outputs["launch"] = {0, ""};
    EXPECT_TRUE(await(apps->launch("com.example.notes", "U")));
    // The clock has not moved since the none was kept, so only the launch can have made this
    // lookup look again.
    const auto open = await(apps->findOpen("U"));
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, (OpenApp{"com.example.notes", "Notes", "2.1", "44", "/data/ABC/Notes.app"}));
    const auto counted = runCount();
    clock.advance(9s);
    EXPECT_TRUE(await(apps->findOpen("U")));
    EXPECT_EQ(runCount(), counted);
    // Now exactly 10 s old, the entry no longer answers, and a new lookup costs two commands.
    clock.advance(1s);
    EXPECT_TRUE(await(apps->findOpen("U")));
    EXPECT_EQ(runCount(), counted + 2);
}

TEST_F(OpenAppsTest, AFailedLaunchLeavesTheChoice) {
    defaults.set("chosenApp.U", platform::DefaultsValue{std::string("com.example.notes")});
    outputs["launch"] = {1, ""};
    EXPECT_FALSE(await(apps->launch("com.example.bare", "U")));
    EXPECT_EQ(defaults.string("chosenApp.U"), "com.example.notes");
    // The failed launch is also the last command: nothing is run after it.
    EXPECT_EQ(runs.back(), (Strings{"launch", "--terminate-running-process", "U", "com.example.bare"}));
}

TEST_F(OpenAppsTest, AnAppInstalledMeanwhileIsFoundOnceTheAppsWereListedAgain) {
    const simulators::Simulator simulator{.identifier = "U", .name = "iPhone"};
    outputs["listapps"] = {0, "<plist version=\"1.0\"><dict/></plist>"};
    EXPECT_FALSE(await(apps->installedApp("com.example.bare", simulator)));
    // Installed now: within the cache's age the earlier listing still answers...
    outputs["listapps"] = {0, kInstalledListing};
    EXPECT_FALSE(await(apps->installedApp("com.example.bare", simulator)));
    // ...until the apps are listed afresh, as a page does right after an install.
    EXPECT_EQ(await(apps->listInstalled(simulator)).size(), 2U);
    // Answered from the listing just made, which replaced the empty one although the clock never
    // moved.
    EXPECT_TRUE(await(apps->installedApp("com.example.bare", simulator)));
}

// Each cache of the app routes serves one lookup to every caller, concurrent or later, until the
// entry is as old as its age: the installed apps 2 s, the environment's reading 15 s, the
// defaults domains 60 s. A refresh starts a new lookup at once.
TEST(FreshLookupAges, CallersShareOneLookupUntilItsAge) {
    for (const auto age :
         {OpenApps::kInstalledAge, SimulatorEnvironment::kReadingAge, AppDefaults::kDomainsAge}) {
        testing::FakeClock clock;
        FreshLookup<int> cache(age, clock);
        asio::io_context io;
        int lookups = 0;
        // Keeps the first lookup unfinished while more callers arrive. Once opened it stays open,
        // so lookups 2 and 3 pass straight through.
        core::AsyncLatch release;
        const auto lookup = [&]() -> asio::awaitable<int> {
            // Numbered before the wait, so each result tells which lookup produced it.
            const int number = ++lookups;
            co_await release.wait();
            co_return number;
        };
        // Runs only what is ready. A run() here would never return while a lookup still waits on
        // the latch.
        const auto settle = [&io] {
            io.restart();
            io.poll();
        };
        const std::string key = "U";  // the lookup's coroutine holds it by reference
        // The returned future is filled only by settle(), so calling get() before it would block
        // this thread for good.
        const auto ask = [&](bool refresh = false) {
            return asio::co_spawn(io, cache.value(key, refresh, lookup), asio::use_future);
        };
        // Three callers at once share one running lookup.
        auto first = ask(), second = ask(), third = ask();
        settle();
        EXPECT_EQ(lookups, 1);
        release.open();
        settle();
        // Three times the result of lookup 1; separate lookups would give 1 + 2 + 3 = 6.
        EXPECT_EQ(first.get() + second.get() + third.get(), 3);
        // Just under its age the entry still answers; at its age a new lookup runs.
        clock.advance(age - 1ms);
        auto cached = ask();
        settle();
        EXPECT_EQ(cached.get(), 1) << age.count();
        clock.advance(1ms);
        auto fresh = ask();
        settle();
        EXPECT_EQ(fresh.get(), 2) << age.count();
        // The entry is brand new here, so only the refresh flag can cause lookup 3.
        auto refreshed = ask(true);
        settle();
        EXPECT_EQ(refreshed.get(), 3) << age.count();
    }
}

// Concurrent icon requests share one listing of the installed apps, which is listed again once it
// is 2 s old.
TEST_F(OpenAppsTest, ConcurrentCallersShareOneListingForTwoSeconds) {
    const simulators::Simulator simulator{.identifier = "U", .name = "iPhone"};
    const auto listings = [this] {
        std::scoped_lock lock(mutex);
        return std::count_if(runs.begin(), runs.end(),
                             [](const Strings& run) { return run[0] == "listapps"; });
    };
    std::vector<std::future<std::optional<OpenApp>>> answers;
    // All four are spawned before the context runs, so none can find a listing already finished.
    for (int i = 0; i < 4; ++i)
        answers.push_back(
            asio::co_spawn(io, apps->installedApp("com.example.notes", simulator), asio::use_future));
    io.restart();
    io.run();
    for (auto& answer : answers)
        EXPECT_TRUE(answer.get());
    EXPECT_EQ(listings(), 1);
    clock.advance(1999ms);
    EXPECT_TRUE(await(apps->installedApp("com.example.bare", simulator)));
    EXPECT_EQ(listings(), 1);
    // 1999 ms + 1 ms reaches the age of 2 s exactly, which already counts as too old.
    clock.advance(1ms);
    EXPECT_TRUE(await(apps->installedApp("com.example.bare", simulator)));
    EXPECT_EQ(listings(), 2);
}

TEST_F(OpenAppsTest, TheListingKeepsUserAppsWithAPathNamedAsTheyCan) {
    // Hides the fixture's member of the same name; this test needs only the parser.
    const auto apps = parseInstalledApps(kInstalledListing);
    ASSERT_EQ(apps.size(), 2U);
    // Without a bundle name the identifier stands in for it, while missing versions become empty
    // strings.
    EXPECT_EQ(apps[1], (OpenApp{"com.example.bare", "com.example.bare", "", "", "/data/DEF/Bare.app"}));
    EXPECT_TRUE(parseInstalledApps("not a plist").empty());
    // A reply never shows where the bundle lies on the machine.
    EXPECT_EQ(apps[0].replyJSON().dump(),
              R"({"identifier":"com.example.notes","name":"Notes","version":"2.1","build":"44"})");
}

// Lines without the UIKitApplication prefix, blank ones included, are skipped. A dash, or a number
// too large such as 99999999999, keeps the app but gives no process; "+5" reads as 5, and a label
// without brackets is taken whole.
TEST(RunningApps, LaunchctlLinesGiveTheirIdentifierAndProcess) {
    const auto running = parseRunningApps(
        "PID\tStatus\tLabel\n123\t0\tUIKitApplication:com.a[1f][rb]\n-\t0\tUIKitApplication:com.b[9]\n"
        "\n77\t0\tcom.apple.other\n+5\t0\tUIKitApplication:com.c\n99999999999\t0\tUIKitApplication:com.d[x]"
        "\n");
    EXPECT_EQ(running, (std::vector<RunningApp>{
                           {123, "com.a"}, {std::nullopt, "com.b"}, {5, "com.c"}, {std::nullopt, "com.d"}}));
}

// As plain text "10" would come before "9", since '1' sorts below '9'; by value 9 comes first.
TEST(AppNames, DigitsCompareByValueAndCaseIsIgnored) {
    EXPECT_TRUE(isNameBefore("app 9", "App 10"));
    EXPECT_FALSE(isNameBefore("App 10", "app 9"));
    EXPECT_TRUE(isNameBefore("bulletin", "Jotter"));
    // Names that differ only in case are equal, so neither comes before the other, as a strict
    // ordering for sorting requires.
    EXPECT_FALSE(isNameBefore("Notes", "notes"));
}

// The count is in characters as a reader sees them, not bytes or code points: a flag is two code
// points of four UTF-8 bytes each, yet a count of 1 keeps all eight bytes.
TEST(AppTexts, CutsFallBetweenUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
        std::string cut;
    };
    const Case cases[] = {
        {"short text stays whole", "abc", 3, "abc"},
        {"plain text", "abcdef", 4, "abcd"},
        {"a carriage return and line feed are one", "a\r\nbc", 2, "a\r\n"},
        {"an accent joins the last letter", "abe\u0301z", 3, "abe\u0301"},
        {"two-byte letters", "\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9"},
        {"a flag is one", "\U0001F1EA\U0001F1F8x", 1, "\U0001F1EA\U0001F1F8"},
    };
    for (const auto& c : cases) {
        // The cases share one assertion, so the trace is what names the one that failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstCharacters(c.text, c.count), c.cut);
    }
}

}  // namespace
}  // namespace lumvane::apps
