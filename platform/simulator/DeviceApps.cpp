/*
 * Keeps one device's app records and group folders in two maps, read from the registry file at
 * construction and written back whole after a change. Methods that change a map do so in memory
 * first, then save, and restore the earlier value when the save fails, so memory and file stay in
 * step. New bundles are copied before they are registered, and old folders are deleted only once
 * the registry no longer names them. Bundle details are not stored: find() rereads them from disk,
 * and installed() and groupContainers() build on it. The photo library has no registry entry; its
 * files are its state.
 */
#include "platform/simulator/DeviceApps.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/simulator/DeviceSet.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace fs = std::filesystem;
namespace {

// The paths start with a slash because they are appended to dataPath_. The three container roots
// also end in one, since a new UUID follows directly.
constexpr std::string_view kRegistry = "/Library/MobileInstallation/apps.json";
constexpr std::string_view kBundles = "/Containers/Bundle/Application/";
constexpr std::string_view kData = "/Containers/Data/Application/";
constexpr std::string_view kGroups = "/Containers/Shared/AppGroup/";
constexpr std::string_view kLibrary = "/Media/DCIM/100APPLE";
// Not part of privacyServices(), so changePrivacy() accepts it separately and adds it when "all"
// is expanded.
constexpr std::string_view kNotifications = "notifications";

// What the photo library takes, by file extension (lower case).
constexpr std::array<std::string_view, 11> kMediaExtensions = {
    ".jpg", ".jpeg", ".png", ".heic", ".gif", ".tiff", ".webp", ".mov", ".mp4", ".m4v", ".hevc"};

std::string lowerCase(std::string text) {
    // The cast to unsigned char matters for bytes above 127, such as those of UTF-8 names:
    // std::tolower is undefined for negative values other than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool makeFolder(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    // create_directories returns false for a folder that exists already, so only the error code
    // tells a failure.
    return !error;
}

}  // namespace

DeviceApps::DeviceApps(std::string dataPath) : dataPath_(std::move(dataPath)) {
    load();
}

const std::vector<std::string_view>& DeviceApps::privacyServices() {
    static const std::vector<std::string_view> services = {
        "all",        "calendar", "contacts-limited", "contacts",   "location", "location-always",
        "photos-add", "photos",   "media-library",    "microphone", "motion",   "reminders",
        "siri"};
    return services;
}

// A missing or unparsable registry leaves both maps empty, which is also the state of a new
// device.
void DeviceApps::load() {
    const auto bytes = readWholeFile(dataPath_ + std::string(kRegistry));
    if (!bytes)
        return;
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // object check below rejects.
    const auto json = nlohmann::json::parse(*bytes, nullptr, false);
    if (!json.is_object())
        return;
    if (const auto apps = json.find("apps"); apps != json.end() && apps->is_object()) {
        for (const auto& [identifier, entry] : apps->items()) {
            // The object check must come first because value() throws on other types. A missing
            // "bundle" becomes null and so fails the string check too.
            if (!entry.is_object() || !entry.value("bundle", nlohmann::json()).is_string())
                continue;
            Record record{entry["bundle"], entry.value("data", std::string()), {}};
            if (const auto permissions = entry.find("permissions");
                permissions != entry.end() && permissions->is_object()) {
                for (const auto& [service, granted] : permissions->items()) {
                    // A service absent from the map is undecided, which is distinct from a stored
                    // false.
                    if (granted.is_boolean())
                        record.permissions[service] = granted.get<bool>();
                }
            }
            apps_[identifier] = std::move(record);
        }
    }
    if (const auto groups = json.find("groups"); groups != json.end() && groups->is_object()) {
        for (const auto& [identifier, folder] : groups->items()) {
            if (folder.is_string())
                groups_[identifier] = folder.get<std::string>();
        }
    }
}

// Rebuilds the file from the two maps alone, so a key that load() does not read is lost at the
// next save. A new field has to be added in both methods.
core::Status<std::string> DeviceApps::save() const {
    nlohmann::json apps = nlohmann::json::object();
    for (const auto& [identifier, record] : apps_) {
        apps[identifier] = {{"bundle", record.bundleFolder},
                            {"data", record.dataFolder},
                            {"permissions", record.permissions}};
    }
    const nlohmann::json json = {{"apps", apps}, {"groups", groups_}};
    const std::string path = dataPath_ + std::string(kRegistry);
    if (!makeFolder(fs::path(path).parent_path()))
        return core::Failure("cannot make the folder of " + path);
    if (auto written = writeFileAtomically(path, json.dump(2) + "\n", 0600); !written)
        return core::Failure("cannot write " + path + ": " +
                             std::generic_category().message(written.error()));
    return core::Done{};
}

// Nothing is registered until the copy is complete and readable; a failure before that only has
// the new install folder to remove.
core::Result<AppBundle, std::string> DeviceApps::install(const std::string& source) {
    std::string folder = source;
    // "/tmp/My.app//" becomes "/tmp/My.app"; with a slash left, the suffix test would fail and
    // filename() would be empty. The size test keeps a lone "/" intact.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.ends_with(".app") || !fs::is_directory(folder))
        return core::Failure("Failed to install the app: " + source + " is not an .app folder");
    const auto bundle = AppBundle::read(folder);
    if (!bundle)
        return core::Failure("Failed to install the app: " + bundle.error());
    if (const auto code = AppBundle::findNativeCode(folder)) {
        return core::Failure(
            "Failed to install the app: " + code->item +
            " would load native code or files from outside the app, which apps here may not");
    }
    // A folder of its own for each install lets the earlier copy stay whole beside the new one
    // until the registry has switched over.
    const std::string installFolder = dataPath_ + std::string(kBundles) + makeUdid();
    const std::string copy = installFolder + "/" + fs::path(folder).filename().string();
    std::error_code error;
    fs::create_directories(installFolder, error);
    // Links are copied as links: an app cannot bring the host's files in through one.
    if (!error)
        fs::copy(folder, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        fs::remove_all(installFolder, error);
        return core::Failure("Failed to install the app: cannot copy " + folder);
    }
    // Read again from the copy so that the returned bundle describes the app in its place on the
    // device, not the caller's source folder.
    auto installed = AppBundle::read(copy);
    if (!installed) {
        fs::remove_all(installFolder, error);
        return core::Failure("Failed to install the app: " + installed.error());
    }
    // The data folder starts empty and is assigned by dataContainer() on first request, unless an
    // earlier install hands its own over below.
    Record record{installFolder, {}, {}};
    std::string replaced;
    if (const auto earlier = apps_.find(bundle->identifier); earlier != apps_.end()) {
        record.dataFolder = earlier->second.dataFolder;
        record.permissions = earlier->second.permissions;
        replaced = earlier->second.bundleFolder;
    }
    // Restoring the whole map covers both cases: a first install disappears again, and a replaced
    // app gets its earlier record back.
    const auto before = apps_;
    apps_[bundle->identifier] = std::move(record);
    if (auto saved = save(); !saved) {
        apps_ = before;
        fs::remove_all(installFolder, error);
        return core::Failure("Failed to install the app: " + saved.error());
    }
    // The saved registry now names the new folder, so the old one can go. An error here does not
    // fail the install.
    if (!replaced.empty())
        fs::remove_all(replaced, error);
    return std::move(installed).value();
}

core::Status<std::string> DeviceApps::uninstall(const std::string& identifier) {
    const auto found = apps_.find(identifier);
    if (found == apps_.end())
        return core::Failure("The app " + identifier + " is not installed");
    // A copy, because erase() invalidates the iterator while the record is still needed for the
    // rollback and for the folders to delete. Group containers are left in place.
    const Record record = found->second;
    apps_.erase(found);
    if (auto saved = save(); !saved) {
        apps_[identifier] = record;
        return saved;
    }
    std::error_code error;
    fs::remove_all(record.bundleFolder, error);
    if (!record.dataFolder.empty())
        fs::remove_all(record.dataFolder, error);
    return core::Done{};
}

// The registry holds only the install folder, so the .app inside it is found by scanning. When the
// folder cannot be opened, the iterator equals the end and the result is empty.
std::optional<AppBundle> DeviceApps::find(const std::string& identifier) const {
    const auto found = apps_.find(identifier);
    if (found == apps_.end())
        return std::nullopt;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(found->second.bundleFolder, error)) {
        if (entry.path().extension() != ".app")
            continue;
        if (auto bundle = AppBundle::read(entry.path().string()))
            return std::move(bundle).value();
    }
    return std::nullopt;
}

// The order is that of the map, by identifier. An app whose bundle cannot be read is left out,
// though its record stays.
std::vector<AppBundle> DeviceApps::installed() const {
    std::vector<AppBundle> apps;
    for (const auto& [identifier, record] : apps_) {
        if (auto bundle = find(identifier))
            apps.push_back(std::move(*bundle));
    }
    return apps;
}

std::optional<std::string> DeviceApps::dataContainer(const std::string& identifier) {
    const auto found = apps_.find(identifier);
    if (found == apps_.end())
        return std::nullopt;
    Record& record = found->second;
    if (record.dataFolder.empty()) {
        // The path is registered before the folder exists. If making the folder then fails, the
        // next call tries again at the same path.
        record.dataFolder = dataPath_ + std::string(kData) + makeUdid();
        if (auto saved = save(); !saved) {
            record.dataFolder.clear();
            return std::nullopt;
        }
    }
    // Runs on every call, so a container folder that has been deleted is made again.
    if (!makeFolder(record.dataFolder + "/Library/Preferences"))
        return std::nullopt;
    return record.dataFolder;
}

std::vector<std::pair<std::string, std::string>> DeviceApps::groupContainers(const std::string& identifier) {
    std::vector<std::pair<std::string, std::string>> containers;
    const auto bundle = find(identifier);
    if (!bundle)
        return containers;
    for (const auto& group : bundle->groups) {
        // try_emplace leaves an existing entry alone, so apps that name the same group get the
        // same folder; the new UUID path is used only for a group not seen before.
        auto [entry, made] = groups_.try_emplace(group, dataPath_ + std::string(kGroups) + makeUdid());
        if (made && !save()) {
            groups_.erase(entry);
            continue;
        }
        if (makeFolder(entry->second + "/Library/Preferences"))
            containers.emplace_back(group, entry->second);
    }
    return containers;
}

// An app identifier takes precedence over a group of the same name.
std::optional<std::string> DeviceApps::containerNamed(const std::string& name) {
    if (apps_.count(name) != 0)
        return dataContainer(name);
    // A group is reached only through an installed app whose bundle names it, not from groups_
    // directly. The search makes the containers of the apps it passes; that changes groups_ but
    // not apps_, so this iteration stays valid.
    for (const auto& [identifier, record] : apps_) {
        for (const auto& [group, folder] : groupContainers(identifier)) {
            if (group == name)
                return folder;
        }
    }
    return std::nullopt;
}

core::Status<std::string> DeviceApps::changePrivacy(std::string_view action, std::string_view service,
                                                    const std::string& identifier) {
    const auto& known = privacyServices();
    if (service != kNotifications && std::find(known.begin(), known.end(), service) == known.end())
        return core::Failure("Unknown privacy service: " + std::string(service));
    if (action != "grant" && action != "revoke" && action != "reset")
        return core::Failure("Unknown privacy action: " + std::string(action));
    const auto found = apps_.find(identifier);
    if (found == apps_.end())
        return core::Failure("The app " + identifier + " is not installed");
    auto& permissions = found->second.permissions;
    const auto before = permissions;
    std::vector<std::string> services;
    // "all" is itself in the list and must not be stored as a service. The 12 others plus
    // notifications give 13 entries to change.
    if (service == "all") {
        for (const auto& each : known) {
            if (each != "all")
                services.emplace_back(each);
        }
        services.emplace_back(kNotifications);
    } else {
        services.emplace_back(service);
    }
    for (const auto& each : services) {
        // Reset forgets the decision, while revoke stores false.
        if (action == "reset")
            permissions.erase(each);
        else
            permissions[each] = action == "grant";
    }
    if (auto saved = save(); !saved) {
        permissions = before;
        return saved;
    }
    return core::Done{};
}

// An app that is not installed, an undecided permission and a revoked one all give false.
bool DeviceApps::notificationsAllowed(const std::string& identifier) const {
    const auto found = apps_.find(identifier);
    if (found == apps_.end())
        return false;
    const auto permission = found->second.permissions.find(std::string(kNotifications));
    return permission != found->second.permissions.end() && permission->second;
}

core::Status<std::string> DeviceApps::addMedia(const std::string& file) {
    // Lower case lets "Photo.JPG" match the list, and the stored file then ends in ".jpg".
    const std::string extension = lowerCase(fs::path(file).extension().string());
    if (std::find(kMediaExtensions.begin(), kMediaExtensions.end(), extension) == kMediaExtensions.end())
        return core::Failure("Failed to add media: " + file + " is not a photo or a video");
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return core::Failure("Failed to add media: " + file + " is not a file");
    const std::string library = dataPath_ + std::string(kLibrary);
    if (!makeFolder(library))
        return core::Failure(std::string("Failed to add media: cannot make the photo library"));
    std::string target;
    // Starts after the current file count and moves on while the name is taken. With IMG_0001.jpg
    // and IMG_0003.jpg present, a new .jpg tries 3, finds it used and becomes IMG_0004.jpg. The
    // empty test forces the first pass.
    for (size_t number = media().size() + 1; target.empty() || fs::exists(target, error); ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04zu", number);
        target = library + name + extension;
    }
    // Copied under a name that media() skips, then renamed within the same folder, so a
    // half-copied file is not listed. Overwriting deals with a leftover partial file.
    const std::string partial = target + ".partial";
    fs::copy_file(file, partial, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::rename(partial, target, error);
    if (error) {
        fs::remove(partial, error);
        return core::Failure("Failed to add media: cannot copy " + file);
    }
    return core::Done{};
}

std::vector<std::string> DeviceApps::media() const {
    // Files are numbered in the order they came.
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dataPath_ + std::string(kLibrary), error)) {
        if (entry.is_regular_file() && entry.path().extension() != ".partial")
            paths.push_back(entry.path().string());
    }
    // Directory iteration has no set order. The zero-padded numbers make text order follow number
    // order: IMG_0009 comes before IMG_0010.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace lumvane::platform
