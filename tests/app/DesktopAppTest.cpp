#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/DesktopApp.h"
#include "platform/notifications/DBusNotificationService.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/InstallFolders.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationServer.h"
#include "support/FreePort.h"
#include "support/LoopbackApp.h"
#include "support/Service.h"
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

// Whether the thread count comes down to `most`: threads of the libraries' own pools that an
// application used end on their own a little later, the more so on a loaded machine.
bool threadsComeBackTo(std::size_t most) {
    for (int i = 0; i < 600 && threadCount() > most; ++i)
        std::this_thread::sleep_for(100ms);
    return threadCount() <= most;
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

// Points the desktop's folders (configuration, data, cache, state) into `home`.
void useFoldersIn(const testing::TemporaryHome& home) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        setenv(name, (home.path() + "/" + name).c_str(), 1);
}

// Runs the GUI thread's events until `holds` is true, for 30 s at most.
template <typename Holds>
bool waitFor(Holds holds) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool isAnyWindowShown() {
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow* window) { return window->isVisible(); });
}

// Two desktop applications, one after the other in one process, as a relaunch in place would
// make them: each serves and quits, and each leaves no model and no thread behind.
TEST(DesktopApp, OneAfterAnotherInOneProcessEachEndsWhole) {
    testing::TemporaryHome home;
    useFoldersIn(home);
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
    EXPECT_TRUE(threadsComeBackTo(threads)) << threadCount() << " threads against " << threads;

    // One destroyed before its loops ever ran.
    EXPECT_TRUE(makeAndDestroy(folder, false).model.expired());
    EXPECT_TRUE(threadsComeBackTo(threads)) << threadCount() << " threads against " << threads;
}

// The desktop application as main() makes it, over the desktop's notification service talking to a
// notification server on the session bus: the owner's answers to an access notice reach the model
// ("Renew" renews, every answer selects the access and brings the main window back), and the
// login item writes an entry that starts this very program, from the desktop entry of this build.
TEST(DesktopApp, NoticeAnswersAndTheLoginItemReachTheModel) {
    // The session bus of the test run: a bus of the test's own would become the process's session
    // bus, whose connection the desktop's settings keep for the life of the process.
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    LUMVANE_REQUIRE_SERVICE(sessionBus != nullptr && *sessionBus != '\0', "a session bus");
    const std::string busAddress = sessionBus;
    testing::FakeNotificationServer server(busAddress);
    LUMVANE_REQUIRE_SERVICE(server.isRunning(), "a notification server on the session bus");
    testing::TemporaryHome home;
    useFoldersIn(home);
    testing::TempFolder folder;
    testing::FakeClock clock;
    DesktopApp::Launch launch{[&] {
                                  auto services = testing::loopbackServices(folder);
                                  services.port = testing::freePort();
                                  services.notifications =
                                      std::make_shared<platform::DBusNotificationService>(busAddress);
                                  services.clock = &clock;
                                  return services;
                              },
                              {},
                              false};
    DesktopApp desktop(std::move(launch));
    const auto model = desktop.model();
    ASSERT_TRUE(waitFor([&model] { return model->data().get() != nullptr; }));

    const struct {
        const char* action;
        bool renews;
    } cases[] = {{"renew", true}, {"openAccesses", false}, {"default", false}};
    std::size_t posted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto created =
            model->createAccess(std::string("Ana ") + c.action, access::AccessType::control, std::nullopt, 1);
        ASSERT_TRUE(created);
        const auto id = created.value().id;
        model->selectedAccessID.set(std::nullopt);
        clock.advance(std::chrono::hours(48));
        for (QWindow* window : QGuiApplication::topLevelWindows())
            window->hide();

        (void)desktop.services().notificationCenter().post(
            core::MacNotice{core::MacNotice::Kind::ownerAction, "expired-" + id.text(), "Access expired",
                            "Ana", id, core::MacNotice::Buttons::renewAndOpenAccesses});
        ASSERT_TRUE(waitFor([&] { return server.waitForPosts(0).size() > posted; }));
        server.invoke(server.waitForPosts(0).at(posted++).id, c.action);
        ASSERT_TRUE(waitFor([&] { return model->selectedAccessID.get() == id; }));
        EXPECT_TRUE(waitFor(isAnyWindowShown));
        const auto& accesses = model->registryView().accesses;
        const auto access = std::find_if(accesses.begin(), accesses.end(),
                                         [&id](const access::Access& a) { return a.id == id; });
        ASSERT_NE(access, accesses.end());
        ASSERT_TRUE(access->expiresAt);
        EXPECT_EQ(*access->expiresAt > clock.now(), c.renews);
    }

    const auto entry = home.path() + "/XDG_CONFIG_HOME/autostart/lumvane.desktop";
    model->settingsPaneAppeared();  // the switch is in the settings, which read the status while shown
    model->changeLoginItem(true);
    EXPECT_EQ(model->loginItemProblem.get(), std::nullopt);
    EXPECT_EQ(model->loginItemStatus.get(), LoginItemStatus::enabled);
    const auto written = platform::readWholeFile(entry);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find("\nExec=" + platform::installFolders().program + "\n"), std::string::npos)
        << *written;
    EXPECT_NE(written->find("[Desktop Entry]"), std::string::npos) << *written;
    model->changeLoginItem(false);
    EXPECT_EQ(model->loginItemStatus.get(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
}  // namespace lumvane::shell
