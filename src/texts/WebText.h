#pragma once

#include <string>
#include <variant>

#include "texts/Texts.h"

namespace lumvane::core {

// A text for the page: a key of the "Localizable" table with its arguments, or a plain text. It is
// turned into words only when a reply is written, in the language of the connection that receives
// it, so one value gives different words to different pages. A plain value.
struct WebText {
    std::variant<LocalizedText, std::string> content;

    WebText() = default;
    WebText(LocalizedText text) : content(std::move(text)) {}  // NOLINT: a key is a text

    static WebText key(std::string key) { return WebText{LocalizedText{std::move(key), {}}}; }
    static WebText plain(std::string text) {
        WebText made;
        made.content = std::move(text);
        return made;
    }

    // The words to show: a plain text unchanged, a key in `language` (English when missing).
    std::string text(Language language) const;

    bool operator==(const WebText&) const = default;
};

}  // namespace lumvane::core
