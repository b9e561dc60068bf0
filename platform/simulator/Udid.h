#pragma once

#include <cctype>
#include <string_view>

namespace lumvane::platform {

// Whether `text` is a UUID in its usual 8-4-4-4-12 hexadecimal form (either case).
inline bool isUuidText(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

}  // namespace lumvane::platform
