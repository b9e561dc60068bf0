/*
 * Gives its callers small building blocks: removing folder trees, making private files and
 * folders, and producing or reading short texts. Removal has two passes: removeItemLogging first
 * has makeFoldersRemovable open up the permissions, walking the tree through open folder
 * descriptors, and then deletes by path. The other functions stand alone, and no state is shared
 * between calls. Failures come back as an empty optional, false or a fallback text.
 */
#include "simulators/FileHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "base/Digest.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "base/PlistBounds.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Folders.h"

namespace lumvane::simulators {
namespace {

// Opens a folder without following a symbolic link in its last component.
core::UniqueFd openFolder(int parent, const char* name) {
    // O_NOFOLLOW covers just the last component, so links earlier in `name` are still followed.
    // The recursion below therefore passes single entry names relative to a folder that is already
    // open.
    return core::UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Works on an open folder, so that nothing swapped in meanwhile (a link in place of a folder)
// is followed.
void makeOpenFolderRemovable(core::UniqueFd folder) {
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    // Adds the owner's bits and keeps the others: 0555 becomes 0755. This has to come before the
    // listing, since opening the subfolders needs search permission on this folder.
    if ((status.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder.get(), (status.st_mode & 07777) | S_IRWXU);
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate. `folder` stays open for opening the children.
    const int listingFd = ::dup(folder.get());
    if (listingFd < 0)
        return;
    DIR* listing = ::fdopendir(listingFd);
    // A failed fdopendir has not taken over the duplicate, so it is closed by hand.
    if (listing == nullptr) {
        ::close(listingFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        // Following these two would repeat this folder endlessly or climb out of the tree.
        if (name == "." || name == "..")
            continue;
        // Some file systems do not report entry types. Unknown entries are tried as well, and
        // O_DIRECTORY in openFolder turns away those that are not folders.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        core::UniqueFd child = openFolder(folder.get(), entry->d_name);
        // Each level keeps its folder and its listing open while the levels below are handled, so
        // descriptor use grows with the depth of the tree.
        if (child)
            makeOpenFolderRemovable(std::move(child));
    }
    ::closedir(listing);
}

}  // namespace

std::string randomUuidText() {
    auto random = core::randomBytes(16);
    std::vector<std::uint8_t> bytes(16);
    if (random) {
        bytes = std::move(*random);
    } else {
        // The system's random source failed, which does not happen after start; the device
        // source still gives unpredictable names.
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(device());
    }
    // Sets the version and variant bits of a version 4 UUID. The high half of byte 6 becomes 4, so
    // 0xAB turns into 0x4B, and the top two bits of byte 8 become 10, so 0xFF turns into 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        const auto byte = bytes[i];
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

void makeFoldersRemovable(const std::string& path) {
    core::UniqueFd folder = openFolder(AT_FDCWD, path.c_str());
    if (folder)
        makeOpenFolderRemovable(std::move(folder));
}

bool removeItemLogging(const std::string& path) {
    // lstat looks at a link itself, so a link whose target is gone still counts as present and is
    // removed.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return true;
    // Deleting an entry needs write and search permission on the folder that holds it, so this
    // must run before remove_all.
    makeFoldersRemovable(path);
    std::error_code error;
    // remove_all deletes a symbolic link itself and never descends through one.
    std::filesystem::remove_all(path, error);
    if (error) {
        core::log("could not remove " + std::filesystem::path(path).filename().string() + ": " +
                  error.message());
        return false;
    }
    return true;
}

std::optional<std::string> makePrivateTemporaryFolder(const std::string& prefix) {
    std::string folder = platform::temporaryFolder() + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so `folder` holds the final path afterwards.
    if (::mkdtemp(folder.data()) == nullptr)
        return std::nullopt;
    return folder;
}

std::optional<core::UniqueFd> createPrivateFile(const std::string& path) {
    // O_CREAT with O_EXCL makes the check and the creation one step, so nothing can appear at the
    // path in between.
    core::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return std::nullopt;
    return file;
}

std::string formatDecimal(int fractionDigits, double value) {
    // The largest double has 309 digits before the point, which with a sign and the point leaves
    // room for 89 decimals. A text that does not fit gives "0".
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

std::optional<std::string> readPlistString(const std::string& path, const char* key) {
    const auto bytes = platform::readWholeFile(path);
    // The size and bounds checks come before the parser sees the bytes, so an empty file or a list
    // outside the bounds gives no value.
    if (!bytes || bytes->empty() || !core::isWithinPlistBounds(core::asBytes(*bytes)))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
    const core::Owned<void, plist_free> owner(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    // The item still belongs to `root`, which `owner` frees on every return, so it is not freed
    // separately. The text fetched below is a separate copy, which is why it is freed here.
    plist_t value = plist_dict_get_item(root, key);
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    if (text == nullptr)
        return std::nullopt;
    std::string string(text);
    std::free(text);
    return string;
}

}  // namespace lumvane::simulators
