#pragma once

#include <optional>
#include <string_view>

namespace lumvane::http {

// The statuses the page server sends. Each has the text that follows "HTTP/1.1 " in a status line.
enum class HTTPStatus {
    switchingProtocols,    // 101, the WebSocket upgrade
    ok,                    // 200
    noContent,             // 204
    badRequest,            // 400
    unauthorized,          // 401
    forbidden,             // 403
    notFound,              // 404
    conflict,              // 409
    lengthRequired,        // 411
    contentTooLarge,       // 413
    unsupportedMediaType,  // 415
    misdirectedRequest,    // 421
    unprocessableContent,  // 422
    tooManyRequests,       // 429
    internalServerError,   // 500
    serviceUnavailable,    // 503
    insufficientStorage,   // 507
};

// The status text, such as "404 Not Found".
std::string_view statusText(HTTPStatus status);

// The status whose text is exactly `text`; none for any other text.
std::optional<HTTPStatus> statusFromText(std::string_view text);

}  // namespace lumvane::http
