/*
 * Turns refusals and other page texts into values that stay independent of language until a reply
 * is written. Each shared refusal pairs a status with a text key and sometimes a reason, and is
 * built once, on first use. The words are looked up later, in the language that pageLanguage
 * picked from the request's header.
 */
#include "server/RefusalReply.h"

#include <algorithm>
#include <cctype>

namespace lumvane::server {
namespace {

// Without `reason` the field stays empty, so a refusal such as bodyTooLarge carries just a status
// and a message.
RefusalReply make(HTTPStatus status, const char* key, std::optional<std::string> reason = std::nullopt) {
    return RefusalReply{status, WebText::key(key), std::move(reason)};
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string WebText::text(core::Language language) const {
    if (const auto* plain = std::get_if<std::string>(&content))
        return *plain;
    return std::get<core::LocalizedText>(content).text(language);
}

core::Language pageLanguage(const std::optional<std::string>& acceptLanguage) {
    if (!acceptLanguage)
        return core::Language::english;
    std::string_view first = *acceptLanguage;
    // find gives npos when there is no separator, and min turns that into the full length. For "
    // ES-mx;q=0.9, en" the cuts leave " ES-mx", trimming leaves "ES-mx", and the result is
    // Spanish.
    first = first.substr(0, std::min(first.find(','), first.size()));
    first = first.substr(0, std::min(first.find(';'), first.size()));
    first = trimmed(first);
    // The size check comes first because an empty or one-letter entry has no second character to
    // read. The casts keep negative char values away from tolower, where they are undefined.
    const bool spanish = first.size() >= 2 && std::tolower(static_cast<unsigned char>(first[0])) == 'e' &&
                         std::tolower(static_cast<unsigned char>(first[1])) == 's';
    return spanish ? core::Language::spanish : core::Language::english;
}

// The function-local static is initialized once even when threads race to the first call, and
// later calls return the same object.
#define LUMVANE_REFUSAL(name, ...)                             \
    const RefusalReply& RefusalReply::name() {                 \
        static const RefusalReply refusal = make(__VA_ARGS__); \
        return refusal;                                        \
    }

LUMVANE_REFUSAL(anotherPage, HTTPStatus::forbidden, "server_msg_page_belongs_to_another", "anotherPage")
LUMVANE_REFUSAL(bodyTooLarge, HTTPStatus::contentTooLarge, "server_msg_request_body_too_large")
LUMVANE_REFUSAL(fileIsEmpty, HTTPStatus::badRequest, "server_msg_file_is_empty")
LUMVANE_REFUSAL(invalidAction, HTTPStatus::badRequest, "common_msg_invalid_action")
LUMVANE_REFUSAL(invalidRequest, HTTPStatus::badRequest, "common_msg_invalid_request")
LUMVANE_REFUSAL(noSimulator, HTTPStatus::conflict, "common_msg_no_simulator_sight", "noSimulator")
LUMVANE_REFUSAL(notFound, HTTPStatus::notFound, "server_msg_not_found")
LUMVANE_REFUSAL(sessionEnded, HTTPStatus::forbidden, "server_msg_session_ended_meanwhile", "sessionEnded")
LUMVANE_REFUSAL(uploadNeedsLength, HTTPStatus::lengthRequired, "server_msg_upload_needs_content_length")
LUMVANE_REFUSAL(couldNotSave, HTTPStatus::internalServerError, "server_msg_mac_could_not_save")

#undef LUMVANE_REFUSAL

}  // namespace lumvane::server
