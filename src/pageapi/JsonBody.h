#pragma once

#include <optional>
#include <string>

#include "base/Base64.h"

namespace lumvane::pageapi {

// The text under `key` of a request body that is a JSON object; none when the body is not JSON,
// not an object, or the value is missing or not a text.
std::optional<std::string> textField(const core::Bytes& body, const char* key);

}  // namespace lumvane::pageapi
