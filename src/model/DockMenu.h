#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/MenuEntry.h"

namespace lumvane::shell {

class ModelCore;

// The application icon's own menu and its two actions. The desktop offers no such menu, so no
// window draws it; the tray and the application menu share its actions. Each reaches the model
// through a weak reference, so before the model exists (or after it is gone) there is no menu
// and the actions do nothing. Main thread.
namespace dock_menu {

// The status line (the registry's switch and its number of leases), the sharing toggle and the
// copy-link submenu; none without a model.
std::optional<std::vector<MenuEntry>> make(const std::weak_ptr<ModelCore>& model);

// Asks the model to turn sharing the other way (its certificate gate may still refuse).
void toggleSharing(const std::weak_ptr<ModelCore>& model);

// Copies the link of the access whose UUID text `representedID` is, when it still exists;
// anything that does not read as a UUID does nothing.
void copyLinkFromMenuItem(const std::weak_ptr<ModelCore>& model, const std::string& representedID);

}  // namespace dock_menu

}  // namespace lumvane::shell
