#include "platform/simulator/AppBundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

std::optional<std::string> stringAt(plist_t dictionary, const char* key) {
    plist_t node = plist_dict_get_item(dictionary, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    std::free(text);
    return value;
}

std::vector<std::string> stringsAt(plist_t dictionary, const char* key) {
    std::vector<std::string> values;
    plist_t node = plist_dict_get_item(dictionary, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY)
        return values;
    for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        plist_t item = plist_array_get_item(node, i);
        if (plist_get_node_type(item) != PLIST_STRING)
            continue;
        char* text = nullptr;
        plist_get_string_val(item, &text);
        if (text != nullptr && *text != '\0')
            values.emplace_back(text);
        std::free(text);
    }
    return values;
}

// A file name that stays inside the bundle folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::string AppBundle::shownName() const {
    if (displayName && !displayName->empty())
        return *displayName;
    if (name && !name->empty())
        return *name;
    return identifier;
}

std::string AppBundle::processName() const {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder = folder.substr(folder.rfind('/') + 1);
    return folder.ends_with(".app") ? folder.substr(0, folder.size() - 4) : folder;
}

core::Result<AppBundle, std::string> AppBundle::read(const std::string& path) {
    const auto bytes = readWholeFile(path + "/Info.plist");
    if (!bytes)
        return core::Failure("Missing bundle ID or Info.plist in " + path);
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    const std::unique_ptr<void, PlistFree> owned(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return core::Failure("The Info.plist of " + path + " cannot be read");
    AppBundle bundle;
    bundle.path = path;
    bundle.identifier = stringAt(root, "CFBundleIdentifier").value_or("");
    if (bundle.identifier.empty())
        return core::Failure("Missing bundle ID in the Info.plist of " + path);
    bundle.displayName = stringAt(root, "CFBundleDisplayName");
    bundle.name = stringAt(root, "CFBundleName");
    bundle.shortVersion = stringAt(root, "CFBundleShortVersionString");
    bundle.version = stringAt(root, "CFBundleVersion");
    bundle.entryPoint = stringAt(root, "CFBundleExecutable").value_or("main.qml");
    if (!isPlainName(bundle.entryPoint))
        return core::Failure("The executable of " + path + " is not a file of the bundle");
    bundle.groups = stringsAt(root, "com.apple.security.application-groups");
    return bundle;
}

}  // namespace lumvane::platform
