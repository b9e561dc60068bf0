#pragma once

#include <QObject>
#include <QQmlApplicationEngine>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/AppAppearance.h"
#include "shell/AppearancePalette.h"
#include "shell/ShellCommands.h"
#include "shell/Theme.h"
#include "shell/TrayMenu.h"
#include "shell/UpdateCommands.h"
#include "shell/ViewTexts.h"

namespace lumvane::panels {
class SettingsPanes;
class WelcomePresenter;
}  // namespace lumvane::panels

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::shell {

class ModelCore;
class ModelObject;

// The application's windows, menus and look, over the model: the main window with its menu
// bar, the settings window, the about panel, the tray and the appearance, made once the model
// exists and destroyed before it. Main thread.
class ShellWindows final : public QObject {
    Q_OBJECT

  public:
    struct Launch {
        std::function<void()> quit;
        std::string executable;
        std::vector<std::string> arguments;
        // Where the credit files are.
        std::string creditsFolder;
        // The page server's port, and whether the welcome shows on every launch.
        std::uint16_t port = 0;
        bool everyWelcomeScreen = false;
    };

    // Shows the main window. `theme` and `appearance` are the start-up's, and outlive the windows.
    // `panels` and `inspector` are what the stage's share popover and inspector cards read; they
    // outlive the windows.
    ShellWindows(std::shared_ptr<ModelCore> model, ModelObject& modelObject, QObject& panels,
                 QObject& inspector, platform::Defaults& defaults, Theme& theme,
                 AppearancePalette& appearance, Launch launch, QObject* parent = nullptr);
    ~ShellWindows() override;

    ShellCommands& commands() { return commands_; }
    UpdateCommands& updates() { return updates_; }
    // Where a later launch for the same configuration folder is served.
    void raiseMainWindow() { commands_.openMainWindow(); }

  private:
    void settingChanged(const std::string& key);

    std::shared_ptr<ModelCore> model_;
    platform::Defaults& defaults_;
    AppearancePalette& appearance_;
    ViewTexts texts_;
    UpdateCommands updates_;
    ShellCommands commands_;
    TrayMenu tray_;
    std::unique_ptr<panels::SettingsPanes> panes_;
    std::unique_ptr<panels::WelcomePresenter> welcome_;
    // Deletes what the engine's items hand to deleteLater as they go (the dimmer of an open
    // popup): no event loop runs after the windows, so nothing else would. It goes right after
    // the engine.
    struct DeferredDeletes {
        DeferredDeletes() = default;
        DeferredDeletes(const DeferredDeletes&) = delete;
        DeferredDeletes& operator=(const DeferredDeletes&) = delete;
        ~DeferredDeletes();
    };
    DeferredDeletes deferredDeletes_;
    QQmlApplicationEngine engine_;
    std::uint64_t settingsObserver_ = 0;
};

}  // namespace lumvane::shell
