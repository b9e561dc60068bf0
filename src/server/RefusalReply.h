#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/Texts.h"
#include "server/HTTPStatus.h"

namespace lumvane::server {

// A text for the page: a key of the "Localizable" table with its arguments, or a plain text. It is
// turned into words only when a reply is written, in the connection's language. A plain value.
struct WebText {
    std::variant<core::LocalizedText, std::string> content;

    static WebText key(std::string key) { return WebText{core::LocalizedText{std::move(key), {}}}; }
    static WebText plain(std::string text) { return WebText{std::move(text)}; }

    // The words to show: a plain text unchanged, a key in `language` (English when missing).
    std::string text(core::Language language) const;

    bool operator==(const WebText&) const = default;
};

// The language of a request's Accept-Language value: Spanish when its first entry (before the first
// "," and ";", trimmed, lower-cased) begins with "es", English otherwise and without a value.
core::Language pageLanguage(const std::optional<std::string>& acceptLanguage);

// A refusal at the page edge, as a value: the refusal writer reads all three fields and writes
// {"error", "reason"}. Never an error thrown across a subsystem. A plain value.
struct RefusalReply {
    HTTPStatus status = HTTPStatus::badRequest;
    WebText message;
    std::optional<std::string> reason;

    bool operator==(const RefusalReply&) const = default;

    // The refusals shared by the page server and its neighbours.
    static const RefusalReply& anotherPage();        // 403 "anotherPage"
    static const RefusalReply& bodyTooLarge();       // 413
    static const RefusalReply& fileIsEmpty();        // 400
    static const RefusalReply& invalidAction();      // 400
    static const RefusalReply& invalidRequest();     // 400
    static const RefusalReply& noSimulator();        // 409 "noSimulator"
    static const RefusalReply& notFound();           // 404
    static const RefusalReply& sessionEnded();       // 403 "sessionEnded"
    static const RefusalReply& uploadNeedsLength();  // 411
    static const RefusalReply& couldNotSave();       // 500, an upload's file could not be written
};

}  // namespace lumvane::server
