/*
 * Carries out the commands of menus, tray and windows, either by emitting a signal the windows
 * follow or by calling a service given at construction. Whether the tray shows depends on the
 * stored setting and on a tray host. A change of either one announces the tray and then has the
 * dock icon work out its activation policy again, which also decides how the main window closes.
 */
#include "shell/ShellCommands.h"

#include <unistd.h>

#include "base/Log.h"
#include "model/DockMenu.h"
#include "shell/Relaunch.h"
#include "texts/ShellTexts.h"

namespace lumvane::shell {

ShellCommands::ShellCommands(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      dock_({[this] { return isTrayShown(); },
             [this](ActivationPolicy policy) {
                 // The taskbar entry is wanted back while no main window is shown, so the window
                 // is asked to come back minimised to provide one.
                 if (policy == ActivationPolicy::regular && !dock_.isMainWindowShown)
                     Q_EMIT mainWindowMinimiseAsked();
             }}) {
    // The timer runs just when a host is missing and there is a way to look for one; without
    // findTrayHost the first answer stands.
    if (!services_.hasTrayHost && services_.findTrayHost) {
        connect(&trayHostLook_, &QTimer::timeout, this, &ShellCommands::lookForTrayHost);
        trayHostLook_.start(kTrayHostLookMilliseconds);
    }
}

void ShellCommands::lookForTrayHost() {
    // The probe comes last, so it is not called once a host is known.
    if (services_.hasTrayHost || !services_.findTrayHost || !services_.findTrayHost())
        return;
    trayHostLook_.stop();
    services_.hasTrayHost = true;
    menuBarIconSettingChanged();
}

bool ShellCommands::isTrayShown() const {
    // Without a reader for the setting, it counts as on.
    const bool setting = services_.showsMenuBarIcon ? services_.showsMenuBarIcon() : true;
    return setting && services_.hasTrayHost;
}

QString ShellCommands::trayNote() const {
    if (services_.hasTrayHost)
        return {};
    return QString::fromStdString(texts::shell_msg_no_tray().text());
}

void ShellCommands::menuBarIconSettingChanged() {
    Q_EMIT trayChanged();
    dock_.updateActivationPolicy();
}

void ShellCommands::openMainWindow() {
    Q_EMIT mainWindowAsked();
}

void ShellCommands::quit() {
    if (services_.quit)
        services_.quit();
}

void ShellCommands::relaunch() {
    // Started before quitting, because the new command waits for this process to end and a failed
    // start must leave the application open. If no quit service is set, the command goes on
    // waiting until the process ends some other way.
    const auto failure =
        startDetached(relaunchCommand(services_.executable, ::getpid(), services_.launchArguments));
    if (failure) {
        core::log("could not start Lumvane again, so it stays open: " + *failure);
        return;
    }
    quit();
}

void ShellCommands::toggleSharing() {
    dock_menu::toggleSharing(services_.model);
}

void ShellCommands::copyLink(const QString& accessID) {
    dock_menu::copyLinkFromMenuItem(services_.model, accessID.toStdString());
}

void ShellCommands::mainWindowAppeared() {
    // Set before the policy is worked out again, since the callback above reads it to decide
    // whether to ask for a minimised window.
    dock_.isMainWindowShown = true;
    dock_.updateActivationPolicy();
}

bool ShellCommands::mainWindowClosing() {
    return dock_.closeMainWindow() == MainWindowClose::hide;
}

}  // namespace lumvane::shell
