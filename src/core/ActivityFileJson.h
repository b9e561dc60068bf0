#pragma once

// The stored form of the activity log, for the code that reads and writes the stored document.
// Keeps nlohmann-json out of ActivityFile.h.

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/ActivityFile.h"

namespace lumvane::core {

// Why a stored value could not be read; the message is shown in the log.
struct StoredFormError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// {"rejections": [...], "sessions": [...]}; optional keys only when present.
nlohmann::json activityToJson(const ActivityFile& file);

// Strict reading: a required key missing or of the wrong type, a reason object without exactly
// one known key, or an "inUse" without "from" throws StoredFormError. Unknown keys are ignored; a
// null optional reads as absent.
ActivityFile activityFromJson(const nlohmann::json& json);

}  // namespace lumvane::core
