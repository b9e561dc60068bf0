/*
 * Turns the values copied into MenuBarContent into a flat list of menu entries, built afresh on
 * each call. Nothing is performed here: an entry carries a MenuAction, and an id where the action
 * needs a target, for whoever draws the menu to carry out. The copy-link submenu is a free
 * function because other menus use it too.
 */
#include "model/MenuBarContent.h"

#include "texts/ShellTexts.h"
#include "texts/UpdatecommandsTexts.h"

namespace lumvane::shell {
namespace {

MenuEntry divider() {
    return {.kind = MenuEntry::Kind::divider};
}

MenuEntry button(std::string title, MenuAction action, std::string shortcut = {}) {
    return {.kind = MenuEntry::Kind::button,
            .title = std::move(title),
            .action = action,
            .shortcut = std::move(shortcut)};
}

}  // namespace

// The submenu's enabled state follows hasAccesses and not the number of items, so the caller has
// to keep the two in step.
MenuEntry copyLinkMenu(const std::vector<LinkMenuItem>& linkItems, bool hasAccesses) {
    MenuEntry menu{.kind = MenuEntry::Kind::submenu,
                   .title = texts::common_title_copy_link().text(),
                   .isEnabled = hasAccesses};
    for (const auto& item : linkItems) {
        // The id is the access's UUID as text, which the copyLink action needs to find its access
        // again.
        menu.children.push_back({.kind = MenuEntry::Kind::button,
                                 .title = item.title,
                                 .action = MenuAction::copyLink,
                                 .id = item.id.text()});
    }
    return menu;
}

std::vector<MenuEntry> MenuBarContent::entries() const {
    std::vector<MenuEntry> menu;
    // The count is the number of use lines shown below, so the status line and the section agree.
    menu.push_back({.kind = MenuEntry::Kind::text,
                    .title = sharingStatusLine(isSharingOn, static_cast<std::int64_t>(uses.size())),
                    .isEnabled = false});
    // The check mark comes from isSharing while the status line above reads isSharingOn, so the
    // two can differ when the caller sets them differently.
    menu.push_back({.kind = MenuEntry::Kind::toggle,
                    .title = texts::common_toggle_share_simulator().text(),
                    .action = MenuAction::toggleSharing,
                    .isChecked = isSharing});
    if (!uses.empty()) {
        menu.push_back(divider());
        menu.push_back({.kind = MenuEntry::Kind::section,
                        .title = texts::menu_bar_section_use().text(),
                        .isEnabled = false});
        for (const auto& use : uses) {
            menu.push_back(
                {.kind = MenuEntry::Kind::text, .title = use.line, .id = use.id.text(), .isEnabled = false});
        }
    }
    menu.push_back(divider());
    menu.push_back(copyLinkMenu(linkItems, hasAccesses));
    menu.push_back(button(texts::menu_bar_btn_open_lumvane().text(), MenuAction::openMainWindow));
    menu.push_back(button(texts::menu_bar_label_settings().text(), MenuAction::openSettings, "Ctrl+,"));
    if (waitingUpdate) {
        // The title names the version with the build in brackets, so version 2.1 and build 40 give
        // "2.1 (40)".
        menu.push_back(button(
            texts::menu_bar_btn_update_available(waitingUpdate->version + " (" + waitingUpdate->build + ")")
                .text(),
            MenuAction::showUpdate));
    }
    // Kept in the menu even when no check is possible, and only greyed, so the item does not come
    // and go.
    auto check = button(texts::common_btn_check_for_updates().text(), MenuAction::checkForUpdates);
    check.isEnabled = canCheckForUpdates;
    menu.push_back(std::move(check));
    menu.push_back(divider());
    menu.push_back(button(texts::menu_bar_btn_quit().text(), MenuAction::quit, "Ctrl+Q"));
    return menu;
}

}  // namespace lumvane::shell
