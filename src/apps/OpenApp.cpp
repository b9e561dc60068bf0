/*
 * Writes an app as JSON in two shapes, with and without the bundle path; ordered_json keeps the
 * keys in the order written here, where plain json would sort them.
 */
#include "apps/OpenApp.h"

#include <nlohmann/json.hpp>

namespace lumvane::apps {

nlohmann::ordered_json OpenApp::json() const {
    return nlohmann::ordered_json{{"identifier", identifier},
                                  {"name", name},
                                  {"version", version},
                                  {"build", build},
                                  {"bundlePath", bundlePath}};
}

nlohmann::ordered_json OpenApp::replyJSON() const {
    return nlohmann::ordered_json{
        {"identifier", identifier}, {"name", name}, {"version", version}, {"build", build}};
}

}  // namespace lumvane::apps
