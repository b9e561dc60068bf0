/*
 * Picks the menus' one-line status text; the count matters only while sharing is on.
 */
#include "model/MenuBarUse.h"

#include "texts/ModelTexts.h"

namespace lumvane::shell {

std::string sharingStatusLine(bool isSharing, std::int64_t count) {
    return isSharing ? texts::menu_bar_msg_sharing_use(count).text() : texts::common_msg_not_sharing().text();
}

}  // namespace lumvane::shell
