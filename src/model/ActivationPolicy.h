#pragma once

#include <functional>

namespace lumvane::shell {

// Whether the application shows itself in the taskbar (regular) or only in the tray (accessory).
enum class ActivationPolicy {
    regular,
    accessory,
};

// What closing the main window does to it.
enum class MainWindowClose {
    hide,      // the tray keeps the application reachable
    minimise,  // no tray: the window stays in the taskbar, never an invisible process
};

// The application's place in the taskbar: regular while the main window is shown or the tray
// icon is off, accessory otherwise. Main thread.
class DockIcon {
  public:
    struct Hooks {
        // The stored "showsMenuBarIcon" setting and a tray host to show it: without a host the
        // icon counts as off, and the setting is never written for it.
        std::function<bool()> showsMenuBarIcon;
        // Applies a new policy.
        std::function<void(ActivationPolicy)> apply;
    };

    explicit DockIcon(Hooks hooks) : hooks_(std::move(hooks)) {}

    // True at launch; the main window sets it when it comes on screen and clears it when it goes.
    bool isMainWindowShown = true;
    // Runs on each change to accessory, where the update reminder posts its notice; set by the
    // updater once it exists.
    std::function<void()> recheckUpdateReminder;

    ActivationPolicy policy() const { return policy_; }
    bool isDockless() const { return policy_ == ActivationPolicy::accessory; }

    // Sets the wanted policy when it differs from the current one; going accessory rechecks the
    // update reminder.
    void updateActivationPolicy();
    // The main window is being closed: it is no longer shown, the policy follows, and the window
    // hides when that made the application accessory, else it minimises.
    MainWindowClose closeMainWindow();

  private:
    Hooks hooks_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
};

}  // namespace lumvane::shell
