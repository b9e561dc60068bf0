#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace lumvane::core {

// The JSON text that replies and event lines carry: compact, keys in the value's own order, every
// "/" written "\/", text as UTF-8; "{}" when the value cannot be encoded (text that is not UTF-8, a
// number that is not finite).
std::string encodeJSONText(const nlohmann::json& value);

// The same for an ordered object, where the text fixes its key order.
std::string encodeJSONText(const nlohmann::ordered_json& value);

}  // namespace lumvane::core
