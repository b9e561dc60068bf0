/*
 * Derives the taskbar policy from the window and tray state and calls the hooks only when it
 * changes.
 */
#include "model/ActivationPolicy.h"

namespace lumvane::shell {

void DockIcon::updateActivationPolicy() {
    const bool showsIcon = hooks_.showsMenuBarIcon ? hooks_.showsMenuBarIcon() : true;
    const auto wanted =
        isMainWindowShown || !showsIcon ? ActivationPolicy::regular : ActivationPolicy::accessory;
    if (wanted == policy_)
        return;
    // Stored before the hooks run, so a hook that reads policy() already sees the new one.
    policy_ = wanted;
    if (hooks_.apply)
        hooks_.apply(wanted);
    if (wanted == ActivationPolicy::accessory && recheckUpdateReminder)
        recheckUpdateReminder();
}

MainWindowClose DockIcon::closeMainWindow() {
    isMainWindowShown = false;
    updateActivationPolicy();
    return isDockless() ? MainWindowClose::hide : MainWindowClose::minimise;
}

}  // namespace lumvane::shell
