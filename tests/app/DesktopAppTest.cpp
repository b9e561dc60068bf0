#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/DesktopApp.h"
#include "support/FreePort.h"
#include "support/LoopbackApp.h"
#include "support/TempFolder.h"
#include "support/TemporaryHome.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;

// The threads of this process now.
std::size_t threadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// What one desktop application left behind.
struct Ending {
    std::weak_ptr<ModelCore> model;
    bool served = false;
    bool flushedInTime = false;
};

// Makes the desktop application over `folder` with loopback services, and destroys it: at once, or
// after its loops ran until the page server listened and the owner chose Quit.
Ending makeAndDestroy(const testing::TempFolder& folder, bool runs) {
    DesktopApp::Launch launch{[&folder] {
                                  auto services = testing::loopbackServices(folder);
                                  services.port = testing::freePort();
                                  return services;
                              },
                              {},
                              false};
    DesktopApp desktop(std::move(launch));
    Ending ending;
    ending.model = desktop.model();
    if (!runs)
        return ending;
    QTimer poll;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ending.served = desktop.services().pageServer() != nullptr;
        if (ending.served || std::chrono::steady_clock::now() > giveUp) {
            poll.stop();
            desktop.quit();
        }
    });
    poll.start(20);
    ending.flushedInTime = desktop.run();
    return ending;
}

// Two desktop applications, one after the other in one process, as a relaunch in place would
// make them: each serves and quits, and each leaves no model and no thread behind.
TEST(DesktopApp, OneAfterAnotherInOneProcessEachEndsWhole) {
    testing::TemporaryHome home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        setenv(name, (home.path() + "/" + name).c_str(), 1);
    testing::TempFolder folder;

    const auto first = makeAndDestroy(folder, true);
    EXPECT_TRUE(first.served);
    EXPECT_TRUE(first.flushedInTime);
    EXPECT_TRUE(first.model.expired());
    const auto threads = threadCount();

    const auto second = makeAndDestroy(folder, true);
    EXPECT_TRUE(second.served);
    EXPECT_TRUE(second.flushedInTime);
    EXPECT_TRUE(second.model.expired());
    EXPECT_EQ(threadCount(), threads);

    // One destroyed before its loops ever ran.
    EXPECT_TRUE(makeAndDestroy(folder, false).model.expired());
    EXPECT_EQ(threadCount(), threads);
}

}  // namespace
}  // namespace lumvane::shell
