#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTimer>
#include <cstdlib>

#include "base/Log.h"
#include "platform/simulator/DeviceSet.h"
#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/runtime/AppUrlGuard.h"
#include "platform/simulator/runtime/DeviceAccessibility.h"
#include "platform/simulator/runtime/RuntimeService.h"
#include "platform/simulator/runtime/SimulatorResources.h"

#if defined(__SANITIZE_ADDRESS__)
// Qt and fontconfig keep process-wide allocations until exit; the service's leaks are not what the
// sanitizer build is there to find.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

using namespace lumvane;

// One service per user: the lock is held for the service's whole life.
bool takeServiceLock() {
    const int fd = ::open(platform::simulatorLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

// simruntimed: the simulator runtime service. Started on demand by the tools and the client
// library; stops on SIGTERM, SIGINT or a "quit" request.
int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // The devices never show a window: they render offscreen with the software renderer.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
    if (auto folder = platform::makePrivateFolder(platform::simulatorRuntimeFolder()); !folder) {
        core::log("simruntimed: " + folder.error());
        return 1;
    }
    if (!takeServiceLock())
        return 0;  // another service runs and answers

    sigset_t stopping;
    ::sigemptyset(&stopping);
    ::sigaddset(&stopping, SIGTERM);
    ::sigaddset(&stopping, SIGINT);
    ::sigprocmask(SIG_BLOCK, &stopping, nullptr);
    const int stopSignals = ::signalfd(-1, &stopping, SFD_CLOEXEC);

    QGuiApplication application(argc, argv);
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    platform::activateAccessibility();
    // The edit menu opens on a hold shorter than the 0.8 s that pasting presses for.
    QGuiApplication::styleHints()->setMousePressAndHoldInterval(500);
    platform::loadSimulatorScenes();

    auto set = platform::DeviceSet::open(platform::simulatorDataFolder());
    if (!set) {
        core::log("simruntimed: " + set.error());
        return 1;
    }
    platform::AppUrlGuard guard(QString::fromStdString(platform::simulatorDataFolder()));
    QQmlEngine engine;
    guard.install(engine);
    platform::RuntimeService service(std::move(set).value(), engine);
    QSocketNotifier signalNotifier(stopSignals, QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &application, &QGuiApplication::quit);
    QObject::connect(&service, &platform::RuntimeService::quitRequested, &application,
                     [&application] { QTimer::singleShot(0, &application, &QGuiApplication::quit); });
    if (auto started = service.start(platform::simulatorSocketPath()); !started) {
        core::log("simruntimed: " + started.error());
        return 1;
    }
    core::log("simruntimed: serving " + platform::simulatorSocketPath());
    return application.exec();
}
