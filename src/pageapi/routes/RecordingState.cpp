/*
 * Writes the keys in a fixed order, seconds, holder, isMine, readyID; a default state gives just
 * {"isMine": false}.
 */
#include "pageapi/routes/RecordingState.h"

#include <nlohmann/json.hpp>

namespace lumvane::pageroutes {

nlohmann::ordered_json RecordingState::json() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (seconds)
        json["seconds"] = *seconds;
    if (holder)
        json["holder"] = *holder;
    json["isMine"] = isMine;
    if (readyID)
        json["readyID"] = *readyID;
    return json;
}

}  // namespace lumvane::pageroutes
