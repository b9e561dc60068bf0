#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "access/AccessFile.h"
#include "base/Result.h"

namespace lumvane::access {

// The JSON value of an `AccessFile`, for the stored document that embeds it under "accesses".
// Objects keep their keys sorted.
nlohmann::json accessFileToJson(const AccessFile& file);

// The strict reading of `decodeAccessFile`, from a parsed value.
core::Result<AccessFile, std::string> accessFileFromJson(const nlohmann::json& value);

}  // namespace lumvane::access
