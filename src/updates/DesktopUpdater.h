#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Bytes.h"
#include "updates/AppUpdater.h"

class QObject;
class QQmlApplicationEngine;

namespace lumvane::platform {
class FeedUpdateEngine;
class QtUpdateFetcher;
}  // namespace lumvane::platform

namespace lumvane::updates {

class UpdaterObject;
class UpdateWindowObject;

// The feed the build names: the distributor sets it when configuring the build
// (LUMVANE_UPDATE_FEED_URL and LUMVANE_UPDATE_PUBLIC_KEY); the owner's "updateFeedURL" default
// replaces the address, never the key, so only the distributor's signed feeds are ever used.
struct UpdateFeedSettings {
    std::string feedUrl;
    core::Bytes publicKey;  // empty when the build names none or the one it names is unreadable
};
UpdateFeedSettings updateFeedSettings(const platform::Defaults& defaults);

// The updater of the running application: the feed engine with its Qt fetcher, the system's
// installer and its window (a QML view made the first time it shows), the updater and the reminder
// over the application's notices, and the Qt objects the windows bind to. GUI thread only; made
// after the application object and destroyed before it.
class DesktopUpdater {
  public:
    struct Services {
        UpdateReminder::Services reminder;
        // Whether the application is active with its main window shown.
        std::function<bool()> immediateFocus;
    };

    explicit DesktopUpdater(Services services);
    ~DesktopUpdater();
    DesktopUpdater(const DesktopUpdater&) = delete;
    DesktopUpdater& operator=(const DesktopUpdater&) = delete;

    const std::shared_ptr<AppUpdater>& updater() const { return updater_; }
    // What the menus, the tray, the toolbar and the settings bind to.
    UpdaterObject& object() { return *object_; }

  private:
    void showWindowWhenVisible();

    // The engine's delayed work runs in the GUI's loop while this lives, and never afterwards.
    std::unique_ptr<QObject> timers_;
    std::unique_ptr<platform::QtUpdateFetcher> fetcher_;
    platform::FeedUpdateEngine* engine_ = nullptr;  // owned by updater_
    std::shared_ptr<AppUpdater> updater_;
    std::unique_ptr<UpdaterObject> object_;
    std::unique_ptr<UpdateWindowObject> windowObject_;
    std::unique_ptr<QQmlApplicationEngine> windowEngine_;
};

}  // namespace lumvane::updates
