#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QtMainExecutor.h"
#include "app/ShellWindows.h"
#include "model/QtClipboard.h"
#include "model/ServiceExecutor.h"
#include "panels/DialogFileChooser.h"
#include "picture/Timers.h"
#include "shell/AppAppearance.h"
#include "shell/AppLoopServices.h"
#include "shell/AppearancePalette.h"
#include "shell/LumvaneApp.h"
#include "shell/QuitTask.h"
#include "shell/ServiceLoops.h"
#include "shell/StartUp.h"
#include "shell/TerminationSignals.h"
#include "shell/Theme.h"

namespace lumvane::panels {
class InspectorObject;
class PanelsObject;
}  // namespace lumvane::panels

namespace lumvane::updates {
class DesktopUpdater;
}  // namespace lumvane::updates

namespace lumvane::shell {

class ModelObject;

// The desktop application: the application object with its services, the owner's model and its Qt
// object, the updater, the panels, the inspector, the windows, the service loops and the quit, each
// a member, declared below in the order they depend on each other: made in that order, and taken
// down in reverse once the services' threads have ended.
//
// Make, run and destroy it on the GUI thread, while the QApplication lives. Another one may be
// made after this one is gone.
class DesktopApp {
  public:
    struct Launch {
        // What the application object is made of: the real platform in main(), fakes in tests.
        // Called in the background, with the main executor set afterwards.
        std::function<LumvaneApp::Services()> services;
        // The command line after the program, which a relaunch repeats.
        std::vector<std::string> arguments;
        // The welcome shows on every launch.
        bool everyWelcomeScreen = false;
    };

    // Before the QApplication: a write to a peer that went away does not end the process, and
    // without a desktop the application runs on the offscreen platform, so it serves from a machine
    // that has no display at all.
    static void prepareProcess();
    // After the QApplication: its version, desktop entry and icon, and closing the last window
    // never quits (only the quit task does).
    static void prepareApplication();

    // Makes everything, logs "starting" and shows the main window; the loops start with run().
    explicit DesktopApp(Launch launch);
    // Stops the loops and the services, waits for their threads, then frees the rest in reverse
    // order.
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    // Starts the loops and runs the GUI until the quit task ends it, then stops the services. False
    // when the keychain did not take the last writes in time: waiting for it would keep the
    // process forever, so the caller ends the process without destroying this.
    bool run();
    // What the quit command does: the quit task starts, once.
    void quit() { quit_.request(); }
    // Where a later launch for the same configuration folder is served.
    void raiseMainWindow() { windows_->raiseMainWindow(); }

    LumvaneApp& services() { return *app_; }
    const std::shared_ptr<ModelCore>& model() const { return model_.core(); }

  private:
    // Makes the application object in the background (it reads the keychain), then applies the
    // stored language, logs "starting", sweeps what earlier runs left and installs the simulator
    // services.
    static std::unique_ptr<LumvaneApp> start(const Launch& launch, std::shared_ptr<QtMainExecutor> main);
    static AppModel::Platform modelPlatform(Clipboard& clipboard);
    void background(core::UniqueFunction<void()> work) { app_->blockingPool().post(std::move(work)); }
    // Whether the application has left for the tray alone.
    bool isDockless() const { return windows_ && windows_->commands().dock().isDockless(); }

    const std::shared_ptr<QtMainExecutor> main_ = std::make_shared<QtMainExecutor>();
    // Held while this lives: work that a signal posts does nothing once it is gone.
    std::shared_ptr<DesktopApp*> self_ = std::make_shared<DesktopApp*>(this);
    const std::unique_ptr<LumvaneApp> app_;
    Theme theme_;
    AppearancePalette appearance_;
    QtClipboard clipboard_;
    AppModel model_;
    const std::unique_ptr<ModelObject> modelObject_;
    picture::AsioTimers timers_;
    // The updater's work on the GUI thread and in the background.
    ServiceExecutor updateExecutor_;
    const std::unique_ptr<updates::DesktopUpdater> updates_;
    AppLoopServices loopServices_;
    const std::shared_ptr<ServiceLoops> loops_;
    bool flushedInTime_ = true;
    QuitTask quit_;
    // Ctrl-C and a closed terminal quit as a termination request does: after the last save. The
    // watch lasts as long as this, so a repeat during the quit changes nothing.
    const TerminationSignals termination_;
    panels::DialogFileChooser fileChooser_;
    // The panels and the inspector hold the model: they go with the windows, before the model.
    const std::unique_ptr<panels::PanelsObject> panels_;
    const std::unique_ptr<panels::InspectorObject> inspector_;
    const std::unique_ptr<ShellWindows> windows_;
};

}  // namespace lumvane::shell
