/*
 * Keeps each item as a JSON text file in one folder, under a name derived from the item's class
 * and identity. Each public operation takes the mutex and loads the whole folder through readAll
 * before it matches, checks or changes anything. Nothing is cached between calls, so a file
 * changed by another process is seen by the next call. add and update store through write, which
 * prepares the folder, encodes the item and replaces its file atomically.
 */
#include "platform/keychain/FileKeychain.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/Digest.h"
#include "base/Log.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

using Json = nlohmann::json;

// Only names with this ending are read as items. A file set aside ends in its seconds count
// instead, so later reads pass over it.
constexpr const char* kItemSuffix = ".item";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Reverse of itemClassName. A class missing from this list cannot be decoded, and readAll would
// set its files aside as unreadable.
std::optional<KeychainItemClass> classNamed(const std::string& name) {
    for (auto itemClass :
         {KeychainItemClass::genericPassword, KeychainItemClass::key, KeychainItemClass::certificate}) {
        if (name == itemClassName(itemClass))
            return itemClass;
    }
    return std::nullopt;
}

// Byte fields go in as base64 because JSON strings hold text. The key names must stay the same as
// those decode asks for.
std::string encode(const KeychainItem& item) {
    const Json json = {
        {"class", itemClassName(item.itemClass)},
        {"service", item.service},
        {"account", item.account},
        {"applicationTag", core::base64Encode(item.applicationTag)},
        {"applicationLabel", core::base64Encode(item.applicationLabel)},
        {"subjectKeyID", core::base64Encode(item.subjectKeyID)},
        {"label", item.label},
        {"value", core::base64Encode(item.value)},
    };
    // Texts that are not UTF-8 are written with replacement characters rather than failing the
    // write; the identity texts the system uses are plain ASCII.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// All eight fields are required: a missing one, a wrong type, bad base64 or an unknown class gives
// nullopt. A new required field would therefore make files already on disk unreadable.
std::optional<KeychainItem> decode(const std::string& text) {
    // With exceptions turned off, broken JSON gives a discarded value, which fails the object
    // check below.
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto string = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    const auto bytes = [&](const char* key) -> std::optional<core::Bytes> {
        auto encoded = string(key);
        return encoded ? core::base64Decode(*encoded) : std::nullopt;
    };
    auto itemClass = string("class");
    auto service = string("service");
    auto account = string("account");
    auto label = string("label");
    auto tag = bytes("applicationTag");
    auto applicationLabel = bytes("applicationLabel");
    auto subjectKeyID = bytes("subjectKeyID");
    auto value = bytes("value");
    if (!itemClass || !service || !account || !label || !tag || !applicationLabel || !subjectKeyID ||
        !value) {
        return std::nullopt;
    }
    auto known = classNamed(*itemClass);
    if (!known)
        return std::nullopt;
    // The values follow the member order of KeychainItem. Neighbours of the same type, such as
    // service and account, would swap without a compile error.
    return KeychainItem{*known,
                        *service,
                        *account,
                        std::move(*tag),
                        std::move(*applicationLabel),
                        std::move(*subjectKeyID),
                        *label,
                        std::move(*value)};
}

// The size check comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Keeps an unreadable file under another name, so its bytes are never lost.
void setAside(const std::string& folder, const std::string& name) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::string aside = name + ".unreadable-" + std::to_string(seconds.count());
    // The rename stays within the folder. If it fails, the file keeps its name and the next read
    // tries it again.
    if (::rename((folder + "/" + name).c_str(), (folder + "/" + aside).c_str()) == 0) {
        core::log("the file keychain could not read " + name + "; kept as " + aside);
    } else {
        core::log("the file keychain could not read " + name + " and could not set it aside: errno " +
                  std::to_string(errno));
    }
}

}  // namespace

FileKeychain::FileKeychain(std::string folder) : folder_(std::move(folder)) {}

// Hashing turns an identity of any length, with slashes or NULs in it, into a plain file name such
// as "password-<64 hex digits>.item". Equal identities give equal paths, so writing an item again
// replaces its own file.
std::string FileKeychain::pathOf(const KeychainItem& item) const {
    return folder_ + "/" + itemClassName(item.itemClass) + "-" + hexText(core::sha256(item.identity())) +
           kItemSuffix;
}

KeychainStatus FileKeychain::prepareFolder() {
    if (!makeFolders(folder_, kFolderMode))
        return kKeychainIoFailure;
    // An existing folder keeps its mode in makeFolders; this one must be private.
    if (::chmod(folder_.c_str(), kFolderMode) != 0)
        return kKeychainIoFailure;
    return kKeychainSuccess;
}

// A folder that does not exist yet counts as an empty keychain, so reading succeeds before
// anything was ever stored.
bool FileKeychain::readAll(std::vector<Stored>& items) {
    DIR* folder = ::opendir(folder_.c_str());
    if (folder == nullptr)
        return errno == ENOENT;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        // Copied at once, since the next readdir may overwrite the entry.
        std::string name = entry->d_name;
        if (endsWith(name, kItemSuffix))
            names.push_back(std::move(name));
    }
    ::closedir(folder);
    // A fixed order, so "the first match" is the same on every call.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = folder_ + "/" + name;
        auto content = readWholeFile(path);
        if (!content) {
            if (content.error() == ENOENT)
                continue;  // removed meanwhile by another process
            // Any other read error fails the whole call. Skipping the file could let add miss a
            // duplicate or find report a stored item as not found.
            return false;
        }
        auto item = decode(*content);
        if (!item) {
            setAside(folder_, name);
            continue;
        }
        items.push_back({path, std::move(*item)});
    }
    return true;
}

KeychainStatus FileKeychain::write(const KeychainItem& item) {
    if (auto prepared = prepareFolder(); prepared != kKeychainSuccess)
        return prepared;
    if (!writeFileAtomically(pathOf(item), encode(item), kFileMode))
        return kKeychainIoFailure;
    return kKeychainSuccess;
}

// The first match goes by sorted file name, that is by class and digest, not by the order of
// adding.
KeychainFound FileKeychain::find(const KeychainQuery& query) {
    std::scoped_lock lock(mutex_);
    std::vector<Stored> items;
    if (!readAll(items))
        return {kKeychainIoFailure, std::nullopt};
    for (auto& stored : items) {
        if (query.matches(stored.item))
            return {kKeychainSuccess, std::move(stored.item)};
    }
    return {kKeychainItemNotFound, std::nullopt};
}

// The identity check is needed because write would silently replace the file of an existing item.
KeychainStatus FileKeychain::add(const KeychainItem& item) {
    std::scoped_lock lock(mutex_);
    std::vector<Stored> items;
    if (!readAll(items))
        return kKeychainIoFailure;
    const auto identity = item.identity();
    for (const auto& stored : items) {
        if (stored.item.identity() == identity)
            return kKeychainDuplicateItem;
    }
    return write(item);
}

// A password or key keeps its identity, so its file is overwritten in place. A certificate moves
// to a new path, and the old file goes only after the new one is written. A failed write ends the
// call, with earlier matches already changed.
KeychainStatus FileKeychain::update(const KeychainQuery& query, const core::Bytes& value) {
    std::scoped_lock lock(mutex_);
    std::vector<Stored> items;
    if (!readAll(items))
        return kKeychainIoFailure;
    bool found = false;
    for (auto& stored : items) {
        if (!query.matches(stored.item))
            continue;
        found = true;
        KeychainItem changed = stored.item;
        changed.value = value;
        // A certificate's identity is its bytes: the changed one gets its own file.
        if (auto status = write(changed); status != kKeychainSuccess)
            return status;
        if (pathOf(changed) != stored.path)
            ::unlink(stored.path.c_str());
    }
    return found ? kKeychainSuccess : kKeychainItemNotFound;
}

KeychainStatus FileKeychain::remove(const KeychainQuery& query) {
    std::scoped_lock lock(mutex_);
    std::vector<Stored> items;
    if (!readAll(items))
        return kKeychainIoFailure;
    bool found = false;
    for (const auto& stored : items) {
        if (!query.matches(stored.item))
            continue;
        // A file already gone counts as removed, since another process may have deleted it after
        // readAll.
        if (::unlink(stored.path.c_str()) != 0 && errno != ENOENT)
            return kKeychainIoFailure;
        found = true;
    }
    return found ? kKeychainSuccess : kKeychainItemNotFound;
}

}  // namespace lumvane::platform
