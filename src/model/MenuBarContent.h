#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/AvailableUpdate.h"
#include "model/LinkMenuItem.h"
#include "model/MenuBarUse.h"
#include "model/MenuEntry.h"

namespace lumvane::shell {

// The tray's menu: what it shows of the model and the updater at the moment it is drawn.
struct MenuBarContent {
    bool isSharingOn = false;  // the registry's switch, for the status line
    bool isSharing = false;    // the toggle's value
    std::vector<MenuBarUse> uses;
    std::vector<LinkMenuItem> linkItems;
    bool hasAccesses = false;
    std::optional<AvailableUpdate> waitingUpdate;
    bool canCheckForUpdates = false;

    // The eleven items, top to bottom: the status line; the sharing toggle; while someone uses a
    // simulator, a divider, the "in use" section and one line per use; a divider; the copy-link
    // submenu (disabled without accesses); open the main window; settings (Ctrl+,); while an
    // update waits, its item; check for updates (disabled while the updater cannot check); a
    // divider; quit (Ctrl+Q).
    std::vector<MenuEntry> entries() const;
};

// The copy-link submenu of the tray and the dock menu: one item per link entry, in order, each
// copying the link of its access; disabled while there is no access.
MenuEntry copyLinkMenu(const std::vector<LinkMenuItem>& linkItems, bool hasAccesses);

}  // namespace lumvane::shell
