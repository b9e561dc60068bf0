#pragma once

#include <string>
#include <vector>

namespace lumvane::shell {

// What a menu item does when chosen; none for lines that only tell.
enum class MenuAction {
    none,
    toggleSharing,
    copyLink,  // the entry's `id` is the access's UUID text
    openMainWindow,
    openSettings,
    showUpdate,
    checkForUpdates,
    quit,
};

// One item of a menu the shell draws (the tray's menu, the taskbar-less dock menu), as a plain
// value, so that what a menu holds is decided and tested without any window system.
struct MenuEntry {
    enum class Kind {
        text,     // a line that cannot be chosen
        section,  // a section header that cannot be chosen
        toggle,   // a checkable item
        button,
        submenu,
        divider,
    };

    Kind kind = Kind::text;
    std::string title;
    MenuAction action = MenuAction::none;
    std::string id;  // what the action acts on, when it needs more than the action
    bool isEnabled = true;
    bool isChecked = false;
    std::string shortcut;  // a key sequence in Qt's portable form ("Ctrl+Q"); empty for none
    std::vector<MenuEntry> children;

    bool operator==(const MenuEntry&) const = default;
};

}  // namespace lumvane::shell
