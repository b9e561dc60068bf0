#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "app/QtMainExecutor.h"
#include "app/ShellWindows.h"
#include "base/Log.h"
#include "panels/DialogFileChooser.h"
#include "panels/InspectorObject.h"
#include "panels/PanelsObject.h"
#include "picture/Timers.h"
#include "platform/desktop/DesktopBus.h"
#include "platform/system/Folders.h"
#include "platform/system/InstallFolders.h"
#include "platform/system/StaleItems.h"
#include "shell/AppAppearance.h"
#include "shell/AppLoopServices.h"
#include "shell/AppearancePalette.h"
#include "shell/DesktopUpdater.h"
#include "shell/LaunchOptions.h"
#include "shell/LumvaneApp.h"
#include "shell/ModelObject.h"
#include "shell/QtClipboard.h"
#include "shell/QuitTask.h"
#include "shell/ServiceExecutor.h"
#include "shell/ServiceLoops.h"
#include "shell/SingleInstance.h"
#include "shell/StartUp.h"
#include "shell/TerminationSignals.h"
#include "shell/Theme.h"
#include "shell/UpdaterObject.h"
#include "stage/StageRules.h"
#include "texts/GeneratedTexts.h"

namespace {

// Without a desktop the application runs on the offscreen platform, so it serves from a machine
// that has no display at all.
void chooseOffscreenWithoutDisplay() {
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumvane;
    // A peer that goes away must not end the process through a write to its pipe or socket.
    std::signal(SIGPIPE, SIG_IGN);
    const auto& options = shell::LaunchOptions::current();
    const std::vector<std::string> launchArguments(argv + 1, argv + argc);
    chooseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(LUMVANE_VERSION);
    // The desktop entry names the windows' application and their icon.
    QGuiApplication::setDesktopFileName("lumvane");
    QApplication::setWindowIcon(QIcon::fromTheme("lumvane", QIcon(":/lumvane/icons/lumvane.svg")));
    // Closing the last window never quits: only the quit task does.
    QApplication::setQuitOnLastWindowClosed(false);
    // A second launch for the same configuration folder brings the running one forward instead.
    shell::SingleInstance instance(QString::fromStdString(platform::configFolder()),
                                   QString::fromStdString(platform::runtimeFolder()));
    if (const auto& refusal = instance.refusal()) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    if (!instance.isFirst()) {
        std::printf("%s\n", texts::shell_msg_lumvane_already_running().text().c_str());
        return 0;
    }
    auto main = std::make_shared<shell::QtMainExecutor>();

    // Making the services reads the keychain: that is background work, never the GUI thread's.
    auto making = [&options, main] {
        auto services = shell::LumvaneApp::standardServices(options);
        services.main = main;
        return std::make_unique<shell::LumvaneApp>(std::move(services));
    };
    auto app = std::async(std::launch::async, std::move(making)).get();
    shell::applyStoredLanguage(app->defaults());
    shell::Theme theme(platform::desktopReducesMotion());
    shell::AppearancePalette appearance(theme, shell::storedAppearance(app->defaults()));
    core::log("starting");
    if (const auto swept = platform::sweepLeftoversOfEarlierRuns(); swept > 0)
        core::log("removed " + std::to_string(swept) + " items that earlier runs left behind");
    shell::installServices(*app);

    // The files this copy ships with: installed around the program, or named by the build folder.
    const auto& folders = platform::installFolders();
    // The owner's model, which the windows bind to through its Qt object.
    shell::QtClipboard clipboard;
    auto showFolder = [](const std::string& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
    auto model = std::make_unique<shell::AppModel>(
        *app, shell::AppModel::Platform{clipboard, folders.desktopEntry, showFolder});
    auto modelObject = std::make_unique<shell::ModelObject>(model->core());

    auto background = [&app](core::UniqueFunction<void()> work) {
        app->blockingPool().post(std::move(work));
    };
    picture::AsioTimers timers(app->cooperativePool().context());
    // The updater; a click on its notice shows the waiting update.
    shell::ServiceExecutor updateExecutor(main, app->blockingPool(), timers);
    // Whether the application has left for the tray alone; known once the windows are made.
    std::function<bool()> dockless = [] { return false; };
    auto isDockless = [&dockless] { return dockless(); };
    auto immediateFocus = [] {
        return QGuiApplication::applicationState() == Qt::ApplicationActive && QGuiApplication::focusWindow();
    };
    auto updates = std::make_unique<shell::DesktopUpdater>(shell::DesktopUpdater::Services{
        {app->notices(), app->defaults(), isDockless,
         [&app](const std::string& identifier) { app->notificationCenter().removeDelivered(identifier); },
         updateExecutor},
        immediateFocus});
    app->notificationCenter().setUpdateAnswerHandler([] { shell::showWaitingUpdate(); });
    shell::AppLoopServices loopServices(*app);
    const auto loops = std::make_shared<shell::ServiceLoops>(
        loopServices, shell::ServiceLoops::Executors{main, timers, background});

    bool flushedInTime = true;
    shell::QuitTask quit(shell::QuitTask::appSteps(*app), main, background, [&flushedInTime](bool flushed) {
        flushedInTime = flushed;
        QCoreApplication::exit(0);
    });
    // Ctrl-C and a closed terminal quit as a termination request does: after the last save. The
    // watch lasts until the process ends, so a repeat during the quit, even while this thread
    // waits for the services to end, ends the process at once.
    const shell::TerminationSignals termination({SIGTERM, SIGINT, SIGHUP},
                                                [&quit](int number) { quit.signalled(number); });

    // The windows, the tray and the look, over the model; the main window holds the stage.
    stage::registerStageTypes();
    panels::registerPanelTypes();
    panels::DialogFileChooser fileChooser;
    // Both hold the model: they go with the windows, before the services the model reads.
    auto panelsObject = std::make_unique<panels::PanelsObject>(model->core(), app->defaults(), fileChooser);
    auto inspector = std::make_unique<panels::InspectorObject>(
        model->core(),
        [&app](const access::VideoHolder& holder) { return app->feeds().chosenSimulator(holder); });
    auto windows = std::make_unique<shell::ShellWindows>(
        model->core(), *modelObject, *panelsObject, *inspector, app->defaults(), theme, appearance,
        shell::ShellWindows::Launch{
            [&quit] { quit.request(); }, QCoreApplication::applicationFilePath().toStdString(),
            launchArguments, folders.resources + "/credits", options.port, options.everyWelcomeScreen});
    QObject::connect(&instance, &shell::SingleInstance::raiseRequested, windows.get(),
                     &shell::ShellWindows::raiseMainWindow);
    // The menus, the tray and the settings follow the updater; leaving for the tray alone looks
    // again at the update that waits.
    windows->updates().follow(updates->object());
    dockless = [&windows] { return windows->commands().dock().isDockless(); };
    windows->commands().dock().recheckUpdateReminder = [] { shell::recheckUpdateReminder(); };

    loops->start();
    QApplication::exec();
    loops->stop();
    app->stop();
    if (!flushedInTime) {
        // The keychain still holds a write that never ends: waiting for it would keep the process
        // forever, and what it held is lost either way.
        std::fflush(stdout);
        std::_Exit(0);
    }
    app->join();
    // Work posted to the GUI thread that never ran may hold the feeds: it goes now, not with the
    // Qt application after the services it reaches are gone.
    QCoreApplication::removePostedEvents(nullptr);
    // The model's background work is over: it and its adapters go before the services they read.
    dockless = [] { return false; };
    windows.reset();
    inspector.reset();
    panelsObject.reset();
    updates.reset();
    modelObject.reset();
    model.reset();
    app.reset();
    return 0;
}
