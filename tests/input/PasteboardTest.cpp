#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "input/Pasteboard.h"
#include "input/PasteboardLocks.h"
#include "support/CapturedLog.h"
#include "support/TempFolder.h"

namespace lumvane::input {
namespace {

// The tool beside the application in the build, or in libexec/lumvane once installed; a file that
// cannot run does not count.
TEST(PasteboardTest, TheToolIsFoundBesideTheApplicationOrWhereTheInstallPutsIt) {
    lumvane::testing::TempFolder root;
    const auto place = [&root](const std::string& path, mode_t mode) {
        std::filesystem::create_directories(std::filesystem::path(root.file(path)).parent_path());
        std::ofstream(root.file(path)) << "#!/bin/sh\n";
        ::chmod(root.file(path).c_str(), mode);
    };
    place("build/clippen", 0755);
    place("usr/libexec/lumvane/clippen", 0755);
    place("plain/clippen", 0644);
    EXPECT_EQ(Pasteboard::findTool(root.file("build/lumvane")), root.file("build/clippen"));
    EXPECT_EQ(Pasteboard::findTool(root.file("usr/bin/lumvane")), root.file("usr/libexec/lumvane/clippen"));
    EXPECT_EQ(Pasteboard::findTool(root.file("plain/lumvane")), std::nullopt);
}

// A simulator tool whose runs answer with the given exit statuses: "pbpaste" prints "old", the
// report names an image and a text type; each run's arguments and standard input are noted.
class FakeSimctl {
  public:
    FakeSimctl(int pbpasteStatus, int reportStatus, int restoreStatus) {
        std::ofstream(folder.file("simctl"))
            << "#!/bin/sh\n"
            << "input=$(cat)\n"
            << "echo \"$* <$input>\" >> " << folder.file("runs") << "\n"
            << "case \"$1 $4\" in\n"
            << "  'pbpaste ') printf old; exit " << pbpasteStatus << " ;;\n"
            << "  'spawn --report') printf 'public.png\\npublic.text\\n'; exit " << reportStatus << " ;;\n"
            << "  *) exit " << restoreStatus << " ;;\n"
            << "esac\n";
        ::chmod(folder.file("simctl").c_str(), 0755);
    }
    Pasteboard::Tools tools() const { return {folder.file("simctl"), std::string("/clippen")}; }
    std::vector<std::string> runs() const {
        std::ifstream file(folder.file("runs"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    lumvane::testing::TempFolder folder;
};

// "pbpaste" failing leaves no text to put back, so the pasteboard is emptied; a report that
// fails means the text may not be there, so nothing is pasted; a failed put-back is only logged.
TEST(PasteboardTest, FailedRunsEmptyThePasteboardRefuseThePasteOrAreLogged) {
    struct Case {
        int pbpasteStatus, reportStatus, restoreStatus;
        std::optional<SavedPasteboard> saved;
        std::vector<std::string> runs;
        std::vector<std::string> log;
    };
    const std::string put = "spawn U /clippen --report <new>";
    const std::string gotBack = "the pasteboard of U got back its text only, not public.png";
    const std::string notBack = "the pasteboard of U could not be put back after typing";
    const Case cases[] = {
        {0,
         0,
         0,
         SavedPasteboard{"old", {"public.png"}},
         {"pbpaste U <>", put, "spawn U /clippen <old>"},
         {gotBack}},
        {1,
         0,
         0,
         SavedPasteboard{"", {"public.png"}},
         {"pbpaste U <>", put, "spawn U /clippen --clear <>"},
         {gotBack}},
        {0,
         0,
         1,
         SavedPasteboard{"old", {"public.png"}},
         {"pbpaste U <>", put, "spawn U /clippen <old>"},
         {notBack}},
        {1,
         0,
         2,
         SavedPasteboard{"", {"public.png"}},
         {"pbpaste U <>", put, "spawn U /clippen --clear <>"},
         {notBack}},
        {0, 1, 0, std::nullopt, {"pbpaste U <>", put}, {}},
        {0, 2, 0, std::nullopt, {"pbpaste U <>", put}, {}},
    };
    for (const auto& c : cases) {
        const FakeSimctl simctl(c.pbpasteStatus, c.reportStatus, c.restoreStatus);
        const lumvane::testing::CapturedLog log;
        const auto saved = Pasteboard::putText("new", "U", simctl.tools());
        const std::string label = std::to_string(c.pbpasteStatus) + std::to_string(c.reportStatus) +
                                  std::to_string(c.restoreStatus);
        ASSERT_EQ(saved ? std::optional(*saved) : std::nullopt, c.saved) << label;
        if (saved)
            Pasteboard::restore(*saved, "U", simctl.tools());
        EXPECT_EQ(simctl.runs(), c.runs) << label;
        EXPECT_EQ(log.lines(), c.log) << label;
    }
    // Without the pasteboard tool nothing runs.
    const FakeSimctl simctl(0, 0, 0);
    EXPECT_EQ(Pasteboard::putText("new", "U", {simctl.tools().simctlPath, std::nullopt}), nullptr);
    EXPECT_EQ(simctl.runs(), std::vector<std::string>{});
}

// A paste request waits for the simulator's pasteboard without holding a thread, and takes it
// once the holder lets it go; another simulator's pasteboard is not in the way.
TEST(PasteboardLocksTest, ARequestWaitsForTheHolderOfItsSimulatorOnly) {
    const auto locks = PasteboardLocks::make();
    auto typing = locks->tryTake("A");
    ASSERT_TRUE(typing);
    asio::io_context io;
    bool tookA = false, tookB = false, aloneWithA = false;
    auto request = [&locks](std::string udid, bool& took) -> asio::awaitable<void> {
        auto held = co_await locks->take(udid);
        took = true;
    };
    asio::co_spawn(io, request("B", tookB), asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto held = co_await locks->take("A");
            tookA = true;
            aloneWithA = !locks->tryTake("A").has_value();
        },
        asio::detached);
    io.poll();
    EXPECT_TRUE(tookB);
    EXPECT_FALSE(tookA);
    typing.reset();
    io.restart();
    io.run();
    EXPECT_TRUE(tookA);
    EXPECT_TRUE(aloneWithA);
    EXPECT_TRUE(locks->tryTake("A"));
}

}  // namespace
}  // namespace lumvane::input
