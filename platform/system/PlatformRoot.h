#pragma once

#include <string>
#include <string_view>

namespace lumvane::platform {

// The folder under which every absolute Mac path the system names ("/usr/bin/xcode-select",
// "/Applications/Xcode.app/...", "/usr/bin/ditto") is found: $LUMVANE_PLATFORM_ROOT when set and
// not empty, else the root of this program's copy, installed or in a build folder. Read anew on
// each call, so tests may point it elsewhere. Thread-safe as long as nobody changes the environment
// meanwhile.
std::string platformRoot();

// `macPath` (absolute) under the platform root; the path keeps its literal form after the prefix.
std::string platformPath(std::string_view macPath);

}  // namespace lumvane::platform
