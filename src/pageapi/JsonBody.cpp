/*
 * Takes one text out of a JSON body without throwing: a failed parse gives a discarded value,
 * which fails the object test as an array would.
 */
#include "pageapi/JsonBody.h"

#include <nlohmann/json.hpp>

namespace lumvane::pageapi {

std::optional<std::string> textField(const core::Bytes& body, const char* key) {
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto value = json.find(key);
    if (value == json.end() || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

}  // namespace lumvane::pageapi
