/*
 * Encodes a JSON value as compact text in two steps: a walk that looks for numbers JSON cannot
 * hold, then the library's dump with its slashes escaped. One template serves both object types,
 * so they follow the same rules.
 */
#include "texts/JSONText.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace lumvane::core {
namespace {

template <typename Json>
bool hasNonFinite(const Json& value) {
    // The library would write such a number as null without an error, so it has to be found
    // beforehand.
    if (value.is_number_float())
        return !std::isfinite(value.template get<double>());
    if (value.is_structured()) {
        // Iterating an object yields its values, so arrays and objects share this loop.
        for (const auto& item : value) {
            if (hasNonFinite(item))
                return true;
        }
    }
    return false;
}

template <typename Json>
std::string encode(const Json& value) {
    if (hasNonFinite(value))
        return "{}";
    std::string text;
    try {
        // Throws on text that is not valid UTF-8, and the whole value is then given up, not just
        // the bad string.
        text = value.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
    // A "/" can stand only inside a string in JSON text, so escaping every one keeps it valid.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::string encodeJSONText(const nlohmann::json& value) {
    return encode(value);
}
std::string encodeJSONText(const nlohmann::ordered_json& value) {
    return encode(value);
}

}  // namespace lumvane::core
