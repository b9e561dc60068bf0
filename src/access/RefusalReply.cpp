/*
 * Builds the 403 reply with its message and the reason "anotherPage".
 */
#include "access/RefusalReply.h"

#include "core/GeneratedTexts.h"

namespace lumvane::access {

RefusalReply RefusalReply::anotherPage() {
    return {403, texts::server_msg_page_belongs_to_another(), "anotherPage"};
}

}  // namespace lumvane::access
