/*
 * Turns an open app into a JSON object whose keys keep the order written here, since ordered_json
 * does not sort them.
 */
#include "pageapi/routes/OpenApp.h"

#include <nlohmann/json.hpp>

namespace lumvane::pageroutes {

nlohmann::ordered_json OpenApp::json() const {
    return nlohmann::ordered_json{{"identifier", identifier},
                                  {"name", name},
                                  {"version", version},
                                  {"build", build},
                                  {"bundlePath", bundlePath}};
}

}  // namespace lumvane::pageroutes
