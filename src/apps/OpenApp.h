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
    // {"identifier", "name", "version", "build", "bundlePath"}: the page details' app.
    nlohmann::ordered_json json() const;
    // {"identifier", "name", "version", "build"}: an app as a route replies with it; the bundle's
    // path on the machine is never written out.
    nlohmann::ordered_json replyJSON() const;
};

}  // namespace lumvane::apps
