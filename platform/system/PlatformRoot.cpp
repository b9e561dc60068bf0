#include "platform/system/PlatformRoot.h"

#include <cstdlib>

#include "platform/system/InstallFolders.h"

namespace lumvane::platform {

std::string platformRoot() {
    const char* root = std::getenv("LUMVANE_PLATFORM_ROOT");
    std::string path = (root != nullptr && *root != '\0') ? root : installFolders().platformRoot;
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
