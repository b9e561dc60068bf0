#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace lumvane::pageroutes {

// A recording of a simulator as one holder sees it. Keys whose value is empty are left out.
struct RecordingState {
    std::optional<std::int64_t> seconds;  // whole seconds since the shown recording started
    std::optional<std::string> holder;    // the name of who started the shown recording
    bool isMine = false;                  // the asking holder started the shown recording
    std::optional<std::string> readyID;   // the asking holder's saved movie, upper-case UUID text

    bool operator==(const RecordingState&) const = default;
    // {"seconds"?, "holder"?, "isMine", "readyID"?}.
    nlohmann::ordered_json json() const;
};

}  // namespace lumvane::pageroutes
