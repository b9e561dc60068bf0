#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "texts/JSONText.h"

namespace lumvane::http {

// The body of a JSON reply (core::encodeJSONText).
inline std::string encodeReplyJSON(const nlohmann::json& value) {
    return core::encodeJSONText(value);
}
inline std::string encodeReplyJSON(const nlohmann::ordered_json& value) {
    return core::encodeJSONText(value);
}

}  // namespace lumvane::http
