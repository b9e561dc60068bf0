#pragma once

#include <string_view>

namespace lumvane::server {

// True when `text` is 1 to 64 bytes, each an ASCII letter, a digit, "-" or "_": the form of the
// identifier a page gives itself in "viewer" and in its leave.
bool isValidPageID(std::string_view text);

}  // namespace lumvane::server
