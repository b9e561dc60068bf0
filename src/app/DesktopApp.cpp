#include "app/DesktopApp.h"

#include <malloc.h>

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QUrl>
#include <csignal>
#include <cstdlib>
#include <future>
#include <mutex>

#include "base/Log.h"
#include "model/ModelObject.h"
#include "panels/InspectorObject.h"
#include "panels/PanelsObject.h"
#include "platform/desktop/DesktopBus.h"
#include "platform/system/InstallFolders.h"
#include "platform/system/StaleItems.h"
#include "stage/StageRules.h"
#include "updates/DesktopUpdater.h"
#include "updates/UpdaterObject.h"

namespace lumvane::shell {

void DesktopApp::prepareProcess() {
    // Before any thread starts: the C library's allocator would give each of the many short-lived
    // streaming threads of the video pipelines an arena of its own, up to eight per core, and
    // memory freed in one arena stays there; two arenas keep what pages leave behind from growing
    // round after round.
    mallopt(M_ARENA_MAX, 2);
    std::signal(SIGPIPE, SIG_IGN);
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void DesktopApp::prepareApplication() {
    QApplication::setApplicationVersion(LUMVANE_VERSION);
    // The desktop entry names the windows' application and their icon.
    QGuiApplication::setDesktopFileName("lumvane");
    QApplication::setWindowIcon(QIcon::fromTheme("lumvane", QIcon(":/lumvane/icons/lumvane.svg")));
    QApplication::setQuitOnLastWindowClosed(false);
}

std::unique_ptr<LumvaneApp> DesktopApp::start(const Launch& launch, std::shared_ptr<QtMainExecutor> main) {
    // Making the services reads the keychain: that is background work, never the GUI thread's.
    auto making = [&launch, main = std::move(main)] {
        auto services = launch.services();
        services.main = main;
        return std::make_unique<LumvaneApp>(std::move(services));
    };
    auto app = std::async(std::launch::async, std::move(making)).get();
    applyStoredLanguage(app->defaults());
    core::log("starting");
    if (const auto swept = platform::sweepLeftoversOfEarlierRuns(); swept > 0)
        core::log("removed " + std::to_string(swept) + " items that earlier runs left behind");
    installServices(*app);
    // The views' own types, once for the process.
    static std::once_flag registered;
    std::call_once(registered, [] {
        stage::registerStageTypes();
        panels::registerPanelTypes();
    });
    return app;
}

AppModel::Platform DesktopApp::modelPlatform(Clipboard& clipboard) {
    auto showFolder = [](const std::string& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
    return {clipboard, platform::installFolders().desktopEntry, showFolder};
}

DesktopApp::DesktopApp(Launch launch)
    : app_(start(launch, main_)),
      theme_(platform::desktopReducesMotion()),
      appearance_(theme_, storedAppearance(app_->defaults())),
      model_(*app_, modelPlatform(clipboard_)),
      modelObject_(std::make_unique<ModelObject>(model_.core())),
      timers_(app_->cooperativePool().context()),
      updateExecutor_(main_, app_->blockingPool(), timers_),
      updates_(std::make_unique<updates::DesktopUpdater>(updates::DesktopUpdater::Services{
          {app_->notices(), app_->defaults(), [this] { return isDockless(); },
           [this](const std::string& identifier) { app_->notificationCenter().removeDelivered(identifier); },
           updateExecutor_},
          [] {
              return QGuiApplication::applicationState() == Qt::ApplicationActive &&
                     QGuiApplication::focusWindow() != nullptr;
          }})),
      loopServices_(*app_),
      loops_(std::make_shared<ServiceLoops>(
          loopServices_,
          ServiceLoops::Executors{
              main_, timers_, [this](core::UniqueFunction<void()> work) { background(std::move(work)); }})),
      quit_(
          QuitTask::appSteps(*app_), main_,
          [this](core::UniqueFunction<void()> work) { background(std::move(work)); },
          [this](bool flushed) {
              flushedInTime_ = flushed;
              QCoreApplication::exit(0);
          }),
      // Called on the watch's own thread, so that a repeat during the quit ends the process even
      // while the GUI thread waits for the services to end; one that comes while the application
      // is being taken down ends it too, instead of starting work in what is going.
      termination_({SIGTERM, SIGINT, SIGHUP},
                   [this, self = std::weak_ptr<DesktopApp*>(self_)](int number) {
                       if (self.lock()) {
                           quit_.signalled(number);
                           return;
                       }
                       std::fflush(nullptr);
                       std::_Exit(128 + number);
                   }),
      panels_(std::make_unique<panels::PanelsObject>(model_.core(), app_->defaults(), fileChooser_)),
      inspector_(std::make_unique<panels::InspectorObject>(
          model_.core(), [&feeds = app_->feeds()](
                             const access::VideoHolder& holder) { return feeds.chosenSimulator(holder); })),
      windows_(std::make_unique<ShellWindows>(
          model_.core(), *modelObject_, *panels_, *inspector_, app_->defaults(), theme_, appearance_,
          ShellWindows::Launch{[this] { quit_.request(); },
                               QCoreApplication::applicationFilePath().toStdString(),
                               std::move(launch.arguments), platform::installFolders().resources + "/credits",
                               app_->port(), launch.everyWelcomeScreen})) {
    // The menus, the tray and the settings follow the updater; a click on its notice shows the
    // waiting update, and leaving for the tray alone looks again at the update that waits.
    windows_->updates().follow(updates_->object());
    std::weak_ptr<updates::AppUpdater> updater = updates_->updater();
    app_->notificationCenter().setUpdateAnswerHandler([updater] {
        if (const auto target = updater.lock())
            target->showWaitingUpdate();
    });
    windows_->commands().dock().recheckUpdateReminder = [updater] {
        if (const auto target = updater.lock())
            target->recheckReminder();
    };
}

DesktopApp::~DesktopApp() {
    self_.reset();
    loops_->stop();
    app_->stop();
    app_->join();
    app_->notificationCenter().setUpdateAnswerHandler({});
    // Work posted to the GUI thread that never ran may hold the feeds or the model: it goes now,
    // not in a later loop of the process after what it reaches is gone.
    QCoreApplication::removePostedEvents(nullptr);
}

bool DesktopApp::run() {
    loops_->start();
    QApplication::exec();
    loops_->stop();
    app_->stop();
    return flushedInTime_;
}

}  // namespace lumvane::shell
