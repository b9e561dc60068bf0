#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "input/Pasteboard.h"
#include "input/PasteboardLocks.h"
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
