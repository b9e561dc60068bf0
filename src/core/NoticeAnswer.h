#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/MacNotice.h"
#include "core/Uuid.h"

namespace lumvane::core {

// What a posted notice carries back when the owner answers it: "kind" (the raw value of the
// notice's kind, such as "notifiesOnUpdate") and "access" (the access UUID text, only when the
// notice has one).
using NoticeUserInfo = std::map<std::string, std::string>;

NoticeUserInfo userInfo(const MacNotice& notice);

// What the owner's click on a notice asks for. A plain value.
struct NoticeAnswer {
    enum class Kind {
        access,  // about an access: `action` (none for a click on the notice itself), `accessID`
        update,  // about an update
    };
    Kind kind = Kind::access;
    std::optional<MacNotice::Action> action;
    std::optional<Uuid> accessID;

    static NoticeAnswer access(std::optional<MacNotice::Action> action, std::optional<Uuid> accessID) {
        return {Kind::access, action, accessID};
    }
    static NoticeAnswer update() { return {Kind::update, std::nullopt, std::nullopt}; }

    // The answer to an action on a notice with `info`: none for a dismissal; `update` for an update
    // notice, whatever was clicked; otherwise `access` with "renew" or "openAccesses" as their
    // action, no action for any other identifier, and the access UUID when "access" holds one.
    static std::optional<NoticeAnswer> fromResponse(std::string_view actionIdentifier,
                                                    const NoticeUserInfo& info);

    // The action identifier of a notice the owner closed without answering.
    static constexpr std::string_view kDismissActionIdentifier = "dismissed";

    bool operator==(const NoticeAnswer&) const = default;
};

}  // namespace lumvane::core
