/*
 * Builds the menu from the model's registry view and carries out its actions, each function
 * holding a locked reference so that the model stays alive until it returns.
 */
#include "model/DockMenu.h"

#include "model/MenuBarContent.h"
#include "model/MenuBarUse.h"
#include "model/ModelCore.h"
#include "texts/ShellTexts.h"

namespace lumvane::shell::dock_menu {

std::optional<std::vector<MenuEntry>> make(const std::weak_ptr<ModelCore>& weak) {
    const auto model = weak.lock();
    if (!model)
        return std::nullopt;
    // The status line, the check mark and the copy-link entry all read this one view, so they
    // agree with each other.
    const auto view = model->registryView();
    return std::vector<MenuEntry>{
        {.kind = MenuEntry::Kind::text,
         .title = sharingStatusLine(view.isSharing, static_cast<std::int64_t>(view.leases.size())),
         .isEnabled = false},
        {.kind = MenuEntry::Kind::toggle,
         .title = texts::common_toggle_share_simulator().text(),
         .action = MenuAction::toggleSharing,
         .isChecked = view.isSharing},
        copyLinkMenu(model->linkItems.get(), !view.accesses.empty()),
    };
}

void toggleSharing(const std::weak_ptr<ModelCore>& weak) {
    // The new state is worked out from the model at the time of the call, not from the check mark
    // drawn earlier.
    if (const auto model = weak.lock())
        model->setSharing(!model->isSharing());
}

void copyLinkFromMenuItem(const std::weak_ptr<ModelCore>& weak, const std::string& representedID) {
    const auto model = weak.lock();
    if (!model)
        return;
    if (const auto id = access::Uuid::parse(representedID))
        model->copyLink(*id);
}

}  // namespace lumvane::shell::dock_menu
