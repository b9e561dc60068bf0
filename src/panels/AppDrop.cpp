/*
 * Decides what a drop on the window does. acceptDrop looks for the first item that isAppFolder
 * accepts and returns its path without trailing slashes; otherwise it names the first item
 * dropped. Both name helpers go by the path's text alone and don't look at the disk.
 */
#include "panels/AppDrop.h"

namespace lumvane::panels {
namespace {

bool isAppFolder(const DroppedItem& item) {
    const auto name = lastPathComponent(item.path);
    const auto dot = name.rfind('.');
    // A dot at position 0 starts a hidden name, not an extension, so a folder called just ".app"
    // isn't taken.
    return item.isLocalFile && dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "app";
}

}  // namespace

std::string lastPathComponent(std::string path) {
    // Stops at one character, so "/" stays a path and doesn't become empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string buildName(const std::string& path) {
    auto name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    // Cuts at the last dot: "Foo.1.app" gives "Foo.1".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

DropOutcome acceptDrop(const std::vector<DroppedItem>& items) {
    if (items.empty())
        return {};
    for (const auto& item : items) {
        if (isAppFolder(item)) {
            auto path = item.path;
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            return {path, std::nullopt};
        }
    }
    return {std::nullopt, lastPathComponent(items.front().path)};
}

}  // namespace lumvane::panels
