#include "http/RefusalReply.h"

#include "texts/AccessTexts.h"
#include "texts/CommonTexts.h"
#include "texts/PageapiTexts.h"
#include "texts/ServerTexts.h"

namespace lumvane::http {

#define LUMVANE_REFUSAL(name, status, key, ...)                                                    \
    const RefusalReply& RefusalReply::name() {                                                     \
        static const RefusalReply refusal{HTTPStatus::status, WebText(texts::key()), __VA_ARGS__}; \
        return refusal;                                                                            \
    }

LUMVANE_REFUSAL(originNotAllowed, forbidden, server_msg_origin_not_allowed, std::nullopt)
LUMVANE_REFUSAL(noSimulator, conflict, common_msg_no_simulator_sight, "noSimulator")
LUMVANE_REFUSAL(invalidRequest, badRequest, common_msg_invalid_request, std::nullopt)
LUMVANE_REFUSAL(invalidAction, badRequest, common_msg_invalid_action, std::nullopt)
LUMVANE_REFUSAL(invalidGesture, badRequest, server_msg_invalid_gesture, std::nullopt)
LUMVANE_REFUSAL(refTakesTapOrPress, badRequest, server_msg_ref_takes_tap_or_press, std::nullopt)
LUMVANE_REFUSAL(notFound, notFound, server_msg_not_found, std::nullopt)
LUMVANE_REFUSAL(hostNotAllowed, misdirectedRequest, server_msg_host_not_allowed, std::nullopt)
LUMVANE_REFUSAL(agentOnlyHere, forbidden, server_msg_agent_can_only_ask, std::nullopt)
LUMVANE_REFUSAL(anotherPage, forbidden, server_msg_page_belongs_to_another, "anotherPage")
LUMVANE_REFUSAL(pageIdentifierMissing, badRequest, server_msg_page_identifier_missing, std::nullopt)
LUMVANE_REFUSAL(bodyTooLarge, contentTooLarge, server_msg_request_body_too_large, std::nullopt)
LUMVANE_REFUSAL(uploadNeedsLength, lengthRequired, server_msg_upload_needs_content_length, std::nullopt)
LUMVANE_REFUSAL(fileIsEmpty, badRequest, server_msg_file_is_empty, std::nullopt)
LUMVANE_REFUSAL(sessionEnded, forbidden, server_msg_session_ended_meanwhile, "sessionEnded")
LUMVANE_REFUSAL(couldNotSave, internalServerError, server_msg_mac_could_not_save, std::nullopt)
LUMVANE_REFUSAL(shortOfSpace, insufficientStorage, server_msg_mac_short_of_space, std::nullopt)
LUMVANE_REFUSAL(uploadsHoldEnough, insufficientStorage, server_msg_uploads_hold_enough, std::nullopt)

#undef LUMVANE_REFUSAL

}  // namespace lumvane::http
