/*
 * Maps each kind of input refusal to the status, message and code the page receives, so that the
 * routes answer alike.
 */
#include "pageapi/routes/InputRefusals.h"

#include <cstdint>

#include "access/PersonTouch.h"
#include "input/ElementRefs.h"
#include "texts/InputTexts.h"

namespace lumvane::pageroutes {

http::RefusalReply inputRefusalReply(const input::InputRefusal& refusal) {
    using Kind = input::InputRefusal::Kind;
    using http::HTTPStatus;
    // Only the busy, gone-element and reference messages use the name; the other kinds ignore it.
    const std::string& name = refusal.name;
    switch (refusal.kind) {
        case Kind::sessionEnded:
            return http::RefusalReply::sessionEnded();
        case Kind::busy:
            return access::PersonTouch::busyRefusal(name);
        case Kind::notReady:
            return {HTTPStatus::serviceUnavailable, texts::server_msg_touch_not_ready_yet(), "notReady"};
        case Kind::noTree:
            return {HTTPStatus::serviceUnavailable, texts::server_msg_tree_did_not_answer(), "noTree"};
        case Kind::reopenApp:
            return {HTTPStatus::conflict, texts::server_msg_reopen_app_for_tree(), "reopenApp"};
        case Kind::elementGone:
            return {HTTPStatus::conflict, texts::server_msg_element_gone(name), "elementGone"};
        case Kind::refForgotten:
            // Shares its code with an unknown reference, so only the message, which also states
            // how many references are kept, tells the two apart.
            return {HTTPStatus::badRequest,
                    texts::server_msg_ref_no_longer_kept(
                        name, static_cast<std::int64_t>(input::ElementRefs::kLimit)),
                    "unknownRef"};
        // Leaves the switch for the return below, which also gives any value outside the listed
        // kinds a reply.
        case Kind::unknownRef:
            break;
    }
    return {HTTPStatus::badRequest, texts::server_msg_unknown_ref(name), "unknownRef"};
}

}  // namespace lumvane::pageroutes
