#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace lumvane::http {

// The body of a JSON reply: compact, keys in the value's own order, every "/" written "\/", text as
// UTF-8; "{}" when the value cannot be encoded (text that is not UTF-8, a number that is not finite).
std::string encodeReplyJSON(const nlohmann::json& value);

// The same for an ordered object, where a reply fixes its key order.
std::string encodeReplyJSON(const nlohmann::ordered_json& value);

}  // namespace lumvane::http
