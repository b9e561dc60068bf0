#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::shell {

// The text of the credit file `name` + ".txt" in `folder`, read as UTF-8; none when the file is
// missing, unreadable or not UTF-8.
std::optional<std::string> readBundleText(const std::string& folder, std::string_view name);

// The about panel's credits: the video line, the video library's version and licence, the
// updates line and the update library's licence, each trimmed, joined by blank lines. A missing
// file leaves its paragraph empty, so its gap stays.
std::string aboutCredits(const std::function<std::optional<std::string>(std::string_view name)>& readText);

}  // namespace lumvane::shell
