#include "platform/system/PlatformRoot.h"

#include <cstdlib>

#ifndef LUMVANE_BUILD_PLATFORM_ROOT
#error "LUMVANE_BUILD_PLATFORM_ROOT must name the root that the build lays out"
#endif

namespace lumvane::platform {

std::string platformRoot() {
    const char* root = std::getenv("LUMVANE_PLATFORM_ROOT");
    std::string path = (root != nullptr && *root != '\0') ? root : LUMVANE_BUILD_PLATFORM_ROOT;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string platformPath(std::string_view macPath) {
    std::string path = platformRoot();
    if (!macPath.empty() && macPath.front() != '/')
        path += '/';
    path += macPath;
    return path;
}

}  // namespace lumvane::platform
