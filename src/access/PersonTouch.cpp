/*
 * Decides whether a person's last touch still keeps others off and builds the conflict reply for
 * it. It works on the value the caller passes in, so it takes no lock.
 */
#include "access/PersonTouch.h"

#include <chrono>

#include "texts/AccessTexts.h"

namespace lumvane::access {

std::optional<std::string> PersonTouch::touching(const std::optional<Last>& last, core::WallTime now) {
    if (!last)
        return std::nullopt;
    // The limit itself is excluded: a touch 1.9 s old still counts, one exactly 2 s old does not.
    if (now - last->second >= std::chrono::seconds(2))
        return std::nullopt;
    return last->first;
}

http::RefusalReply PersonTouch::busyRefusal(const std::string& person) {
    return http::RefusalReply{http::HTTPStatus::conflict, texts::server_msg_person_is_touching(person),
                              "busy"};
}

std::optional<http::RefusalReply> PersonTouch::busyRefusal(const std::optional<Last>& last,
                                                           core::WallTime now) {
    if (auto person = touching(last, now))
        return busyRefusal(*person);
    return std::nullopt;
}

}  // namespace lumvane::access
