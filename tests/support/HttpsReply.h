/*
 * Keeps a reply's parts as text and searches or parses them on demand.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lumvane::testing {

// One reply as the client read it.
struct HttpsReply {
    int status = 0;
    std::string head;
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return std::nullopt;
        const std::size_t start = at + name.size() + 4;
        // For the last header find may give npos; substr then stops at the end of head.
        return head.substr(start, head.find("\r\n", start) - start);
    }
    // Malformed JSON gives a discarded value, not an exception.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

}  // namespace lumvane::testing
