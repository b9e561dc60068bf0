#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/Relaunch.h"
#include "shell/SingleInstance.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

std::string contentOf(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Relaunch, StartsOnlyAfterTheOldProcessEndedAndKeepsItsOptions) {
    testing::TempFolder folder;
    const auto started = folder.file("started");
    // The "application": writes its arguments, one per line, where the test looks.
    const auto program = folder.file("lumvane");
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << started << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    const pid_t old = ::fork();
    ASSERT_GE(old, 0);
    if (old == 0) {
        ::pause();
        ::_exit(0);
    }
    // A shell that read the options would make the file "x" in the test's folder.
    const std::string injected = "a b;$(touch '" + folder.file("x") + "')";
    const std::vector<std::string> options{"--port", "8443", "--host", injected, "--log", "/tmp/l og"};
    ASSERT_EQ(startDetached(relaunchCommand(program, old, options)), std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(std::filesystem::exists(started)) << "started while the old process still ran";

    ::kill(old, SIGKILL);
    ::waitpid(old, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (contentOf(started).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(contentOf(started), "--port\n8443\n--host\n" + injected + "\n--log\n/tmp/l og\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("x")));
}

TEST(Relaunch, AProgramThatCannotStartIsReported) {
    EXPECT_NE(startDetached({"/nonexistent/sh", {}}), std::nullopt);
}

TEST(SingleInstance, OneInstancePerConfigurationFolder) {
    testing::TempFolder folder;
    const auto runtime = QString::fromStdString(folder.file("runtime"));
    const auto home = QString::fromStdString(folder.file("one"));
    SingleInstance first(home, runtime);
    ASSERT_TRUE(first.isFirst());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    {
        const SingleInstance second(home, runtime);
        EXPECT_FALSE(second.isFirst());
    }
    EXPECT_TRUE(raised.wait(5000));
    EXPECT_EQ(raised.count(), 1);

    const SingleInstance elsewhere(QString::fromStdString(folder.file("two")), runtime);
    EXPECT_TRUE(elsewhere.isFirst());
}

// A lock left behind by a run that crashed, or that ended without its clean-up, never stops a start:
// not when its process number is free, nor when it names another machine (the host was renamed
// since, or the home moved).
TEST(SingleInstance, ALockLeftByAnEndedRunIsTakenOver) {
    testing::TempFolder folder;
    const auto runtime = QString::fromStdString(folder.file("runtime"));
    const struct {
        const char* what;
        const char* left;
    } cases[] = {
        {"another machine", "999999\nlumvane\nanother-machine\n"},
        {"this machine", "999999\nlumvane\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto config = folder.file(std::string("config-") + c.what);
        std::filesystem::create_directory(config);
        std::ofstream(config + "/instance.lock") << c.left;
        {
            const SingleInstance instance(QString::fromStdString(config), runtime);
            EXPECT_TRUE(instance.isFirst());
        }
        // Released when it goes: the next start takes it at once.
        const SingleInstance next(QString::fromStdString(config), runtime);
        EXPECT_TRUE(next.isFirst());
    }
}

// A process that ends without any clean-up leaves no lock that counts.
TEST(SingleInstance, AProcessThatEndsWithoutCleanUpLeavesTheFolderFree) {
    testing::TempFolder folder;
    const auto config = QString::fromStdString(folder.file("config"));
    const auto runtime = QString::fromStdString(folder.file("runtime"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const SingleInstance instance(config, runtime);
        const char held = instance.isFirst() ? '1' : '0';
        (void)::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, '1');
    EXPECT_FALSE(SingleInstance(config, runtime).isFirst()) << "the running child holds the folder";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(SingleInstance(config, runtime).isFirst());
}

// A runtime folder that another account made first (in the shared temporary folder, say), or a
// link, is not made private behind the owner's back: the application stops and says whose it is.
TEST(SingleInstance, RuntimeFolderOfAnotherAccountStopsTheStart) {
    testing::TempFolder folder;
    std::filesystem::create_directory(folder.file("elsewhere"));
    std::filesystem::create_directory_symlink(folder.file("elsewhere"), folder.file("linked"));
    std::filesystem::create_directory(folder.file("theirs"));
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(folder.file("theirs").c_str(), 65534, 65534), 0);
    }
    const struct {
        const char* runtime;
        bool refused;
        bool needsRoot;
    } cases[] = {{"mine", false, false}, {"linked", true, false}, {"theirs", true, true}};
    for (const auto& c : cases) {
        if (c.needsRoot && !asRoot)
            continue;
        SCOPED_TRACE(c.runtime);
        const auto runtime = QString::fromStdString(folder.file(c.runtime));
        const SingleInstance instance(QString::fromStdString(folder.file(std::string("config-") + c.runtime)),
                                      runtime);
        EXPECT_EQ(instance.isFirst(), !c.refused);
        ASSERT_EQ(instance.refusal().has_value(), c.refused);
        if (c.refused) {
            EXPECT_NE(instance.refusal()->find(folder.file(c.runtime)), std::string::npos)
                << *instance.refusal();
        }
    }
    if (asRoot) {
        const SingleInstance refused(QString::fromStdString(folder.file("config")),
                                     QString::fromStdString(folder.file("theirs")));
        EXPECT_NE(refused.refusal().value_or("").find("nobody"), std::string::npos) << "names the owner";
    }
}

}  // namespace
}  // namespace lumvane::shell
