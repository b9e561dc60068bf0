#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ActivationPolicy.h"

namespace lumvane::shell {

class ModelCore;

// The application's own commands, shared by the in-window menu bar, the tray's menu and the
// windows: opening the windows, the about panel, quitting and relaunching, and the two actions of
// the icon's menu. The windows follow its requests; it decides what closing the main window does.
// Main thread.
class ShellCommands final : public QObject {
    Q_OBJECT
    // The tray icon is on screen: the stored setting is on and the desktop has a tray host.
    Q_PROPERTY(bool isTrayShown READ isTrayShown NOTIFY trayChanged)
    // Why the tray icon cannot show, for the settings; empty when it can.
    Q_PROPERTY(QString trayNote READ trayNote NOTIFY trayChanged)
    Q_PROPERTY(QString aboutCredits READ aboutCredits CONSTANT)

  public:
    struct Services {
        std::weak_ptr<ModelCore> model;
        // The stored "showsMenuBarIcon" setting (absent or not a Boolean reads as on).
        std::function<bool()> showsMenuBarIcon;
        bool hasTrayHost = false;
        // The deferred quit.
        std::function<void()> quit;
        std::string executable;
        std::vector<std::string> launchArguments;
        std::string aboutCredits;
        // Asked again while the desktop has no tray host, since one may start later (a session
        // whose panel comes up after the application); none: asked never.
        std::function<bool()> findTrayHost;
    };

    // How often a missing tray host is looked for again.
    static constexpr int kTrayHostLookMilliseconds = 3000;

    explicit ShellCommands(Services services, QObject* parent = nullptr);

    bool isTrayShown() const;
    QString trayNote() const;
    QString aboutCredits() const { return QString::fromStdString(services_.aboutCredits); }
    DockIcon& dock() { return dock_; }
    // The stored setting changed: the tray and the taskbar entry follow.
    void menuBarIconSettingChanged();
    // Looks for a tray host once more; when one has come, the tray and the taskbar entry follow
    // and the looking stops.
    void lookForTrayHost();

    Q_INVOKABLE void openMainWindow();
    Q_INVOKABLE void openSettings() { Q_EMIT settingsAsked(); }
    Q_INVOKABLE void showAbout() { Q_EMIT aboutAsked(); }
    Q_INVOKABLE void quit();
    // Starts the application again once this process has ended, with the same launch options,
    // and quits; when that cannot start, logs it and stays open.
    Q_INVOKABLE void relaunch();
    Q_INVOKABLE void toggleSharing();
    Q_INVOKABLE void copyLink(const QString& accessID);

    // The main window came on screen.
    Q_INVOKABLE void mainWindowAppeared();
    // The main window is being closed; true when it hides (the tray keeps the application
    // reachable), false when it minimises instead.
    Q_INVOKABLE bool mainWindowClosing();

  Q_SIGNALS:
    void mainWindowAsked();
    // The taskbar entry is needed back while the main window is closed.
    void mainWindowMinimiseAsked();
    void settingsAsked();
    void aboutAsked();
    void trayChanged();

  private:
    Services services_;
    DockIcon dock_;
    QTimer trayHostLook_;
};

}  // namespace lumvane::shell
