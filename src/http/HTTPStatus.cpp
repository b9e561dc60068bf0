#include "http/HTTPStatus.h"

#include <array>
#include <utility>

namespace lumvane::http {
namespace {

constexpr std::array<std::pair<HTTPStatus, std::string_view>, 17> kTexts{{
    {HTTPStatus::switchingProtocols, "101 Switching Protocols"},
    {HTTPStatus::ok, "200 OK"},
    {HTTPStatus::noContent, "204 No Content"},
    {HTTPStatus::badRequest, "400 Bad Request"},
    {HTTPStatus::unauthorized, "401 Unauthorized"},
    {HTTPStatus::forbidden, "403 Forbidden"},
    {HTTPStatus::notFound, "404 Not Found"},
    {HTTPStatus::conflict, "409 Conflict"},
    {HTTPStatus::lengthRequired, "411 Length Required"},
    {HTTPStatus::contentTooLarge, "413 Content Too Large"},
    {HTTPStatus::unsupportedMediaType, "415 Unsupported Media Type"},
    {HTTPStatus::misdirectedRequest, "421 Misdirected Request"},
    {HTTPStatus::unprocessableContent, "422 Unprocessable Content"},
    {HTTPStatus::tooManyRequests, "429 Too Many Requests"},
    {HTTPStatus::internalServerError, "500 Internal Server Error"},
    {HTTPStatus::serviceUnavailable, "503 Service Unavailable"},
    {HTTPStatus::insufficientStorage, "507 Insufficient Storage"},
}};

}  // namespace

std::string_view statusText(HTTPStatus status) {
    for (const auto& [candidate, text] : kTexts) {
        if (candidate == status)
            return text;
    }
    return kTexts[0].second;  // unreachable: every case is in the table
}

std::optional<HTTPStatus> statusFromText(std::string_view text) {
    for (const auto& [status, candidate] : kTexts) {
        if (candidate == text)
            return status;
    }
    return std::nullopt;
}

}  // namespace lumvane::http
