/*
 * Flattens a notice's kind and access into strings, and rebuilds a NoticeAnswer from them and the
 * clicked action.
 */
#include "core/NoticeAnswer.h"

namespace lumvane::core {

NoticeUserInfo userInfo(const MacNotice& notice) {
    // fromResponse() compares this entry with switchKey() again, so both must use the same text,
    // or clicks on update notices would turn into access answers.
    NoticeUserInfo info{{"kind", MacNotice::switchKey(notice.kind)}};
    if (notice.accessID)
        info["access"] = notice.accessID->text();
    return info;
}

std::optional<NoticeAnswer> NoticeAnswer::fromResponse(std::string_view actionIdentifier,
                                                       const NoticeUserInfo& info) {
    if (actionIdentifier == kDismissActionIdentifier)
        return std::nullopt;
    const auto kind = info.find("kind");
    if (kind != info.end() && kind->second == MacNotice::switchKey(MacNotice::Kind::update))
        return update();
    std::optional<MacNotice::Action> action;
    for (const auto candidate : {MacNotice::Action::renew, MacNotice::Action::openAccesses}) {
        if (actionIdentifier == MacNotice::actionIdentifier(candidate))
            action = candidate;
    }
    const auto access = info.find("access");
    // A missing entry still gives an answer, only without an access ID, because userInfo() omits
    // the key for notices that have none.
    return NoticeAnswer::access(action, access != info.end() ? Uuid::parse(access->second) : std::nullopt);
}

}  // namespace lumvane::core
