#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace lumvane::apps {

// An app installed in a simulator, as the page details and the owner's model show it.
struct OpenApp {
    std::string identifier;
    std::string name;
    std::string version;
    std::string build;
    std::string bundlePath;

    bool operator==(const OpenApp&) const = default;
    // {"identifier", "name", "version", "build", "bundlePath"}.
    nlohmann::ordered_json json() const;
};

}  // namespace lumvane::apps
