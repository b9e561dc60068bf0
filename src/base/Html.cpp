/*
 * Replaces four characters that are special in HTML with entities and copies other bytes
 * unchanged, so UTF-8 text passes intact. The single pass never revisits its output: "<" becomes
 * "&lt;", whose "&" is not escaped again.
 */
#include "base/Html.h"

namespace lumvane::core {

std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace lumvane::core
