#pragma once

#include <string>
#include <string_view>

#include "base/Clock.h"

namespace lumvane::apps {

// The name a screenshot or a movie of `simulatorName` taken at `date` is downloaded under: the
// name with every character that is not a letter or a number of any script, a space, "(", ")",
// "-" or "." turned into "-", a space, the local date and time as "2026-03-01 14.05.09", "." and
// `extension`. Thread-safe.
std::string downloadFileName(std::string_view simulatorName, core::WallTime date, std::string_view extension);

// "Content-Disposition: attachment; filename=\"<plain>\"; filename*=UTF-8''<encoded>" for `name`
// (UTF-8): plain is the composed name without diacritics, every double quote and every character
// outside ASCII as "_"; encoded is the composed name's UTF-8 bytes percent-encoded, all but the
// ASCII letters and digits. Control characters are never written as they are. Thread-safe.
std::string contentDispositionHeader(std::string_view name);

}  // namespace lumvane::apps
