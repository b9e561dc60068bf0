#pragma once

#include <optional>
#include <string>

#include "core/Texts.h"

namespace lumvane::access {

// A refusal for the page as a value: the HTTP status code, the message (resolved in the visitor's
// language only when the reply is written) and an optional short reason word. The page server
// writes it as {"error", "reason"}. A plain value.
struct RefusalReply {
    int status = 0;
    core::LocalizedText message;
    std::optional<std::string> reason;

    bool operator==(const RefusalReply&) const = default;

    // 403: a page identifier belongs to another holder.
    static RefusalReply anotherPage();
};

}  // namespace lumvane::access
