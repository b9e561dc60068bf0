/*
 * Reduces a User-Agent to a short label by searching it for known markers. One ordered table gives
 * the browser and another the system, and the label joins whichever were found. When neither table
 * matches, the agent's leading token serves as the label, and an agent without one gets the
 * localised text.
 */
#include "access/BrowserLabel.h"

#include <array>
#include <utility>

#include "access/Access.h"
#include "texts/CommonTexts.h"

namespace lumvane::access {

namespace {

using Rule = std::pair<std::string_view, std::string_view>;  // text looked for, name it gives

// Order matters: an Edge agent also names Chrome and Safari, Chrome on iOS names Safari, and
// Android names Linux.
constexpr std::array<Rule, 6> kBrowsers{{{"lumvane/", "lumvane"},
                                         {"Edg/", "Edge"},
                                         {"Firefox/", "Firefox"},
                                         {"CriOS/", "Chrome"},
                                         {"Chrome/", "Chrome"},
                                         {"Safari/", "Safari"}}};
constexpr std::array<Rule, 6> kSystems{{{"iPhone", "iPhone"},
                                        {"iPad", "iPad"},
                                        {"Android", "Android"},
                                        {"Windows", "Windows"},
                                        {"Macintosh", "Mac"},
                                        {"Linux", "Linux"}}};

template <std::size_t N>
std::optional<std::string_view> firstMatch(std::string_view text, const std::array<Rule, N>& rules) {
    for (const auto& [marker, name] : rules) {
        if (text.find(marker) != std::string_view::npos)
            return name;
    }
    return std::nullopt;
}

bool isWhiteSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// "curl/8.4.0" gives "curl". Text that starts with a slash or white space gives none, as the token
// ends before its first character.
std::optional<std::string> firstUserAgentToken(std::string_view userAgent) {
    std::size_t end = 0;
    while (end < userAgent.size() && userAgent[end] != '/' &&
           !isWhiteSpace(static_cast<unsigned char>(userAgent[end]))) {
        ++end;
    }
    std::string token(userAgent.substr(0, end));
    keepFirstCharacters(token, 40);
    if (token.empty())
        return std::nullopt;
    return token;
}

std::string browserLabel(std::string_view userAgent) {
    const auto browser = firstMatch(userAgent, kBrowsers);
    const auto system = firstMatch(userAgent, kSystems);
    // Only a full pair gets the bracketed form; a single match is returned bare, such as "Mac".
    if (browser && system)
        return std::string(*browser) + " (" + std::string(*system) + ")";
    if (system)
        return std::string(*system);
    if (browser)
        return std::string(*browser);
    if (auto token = firstUserAgentToken(userAgent))
        return *token;
    return texts::common_msg_not_available().text();
}

}  // namespace lumvane::access
