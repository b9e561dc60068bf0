// Feeds arbitrary bytes to the whole road an uploaded app build takes before it is installed: the
// archive vetting, then, for every stored entry the directory and its local header agree on, the
// Info.plist bound and parse and the icon's header check and decode, as the install and the icon
// route read them. A small pixel budget keeps each run fast; the checks are the same.
#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/IPAArchive.h"
#include "base/ByteReader.h"
#include "base/PlistBounds.h"
#include "imaging/Image.h"

namespace {

using lumvane::apps::IPAArchive;
namespace core = lumvane::core;
namespace imaging = lumvane::imaging;

void readPlist(core::ByteView bytes) {
    if (!core::isWithinPlistBounds(bytes))
        return;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                      &root);
    if (root != nullptr && plist_get_node_type(root) == PLIST_DICT)
        (void)plist_dict_get_item(root, "CFBundleIdentifier");
    plist_free(root);
}

void readIcon(core::ByteView bytes) {
    const core::Bytes data(bytes.begin(), bytes.end());
    constexpr std::int64_t kBudget = 512 * 512;
    const auto size = imaging::readImageSize(data);
    const auto image = imaging::decodeImageWithin(data, 64, kBudget);
    if (image && (!size || std::int64_t{size->width} * size->height > kBudget || image->width > 64 ||
                  image->height > 64 || !image->isValid()))
        __builtin_trap();
}

// The data of a stored (uncompressed) entry, when its local header agrees with the directory.
std::optional<core::ByteView> storedData(const IPAArchive::Directory& directory,
                                         const IPAArchive::Record& record, core::ByteView bytes) {
    if (!IPAArchive::localEntryLength(record, directory.offset, bytes))
        return std::nullopt;
    const core::ByteReader reader(bytes);
    const auto at = static_cast<std::size_t>(record.entryOffset);
    const auto method = reader.u16le(at + 8);
    const auto nameLength = reader.u16le(at + 26);
    const auto extraLength = reader.u16le(at + 28);
    if (!method || *method != 0 || !nameLength || !extraLength)
        return std::nullopt;
    return bytes.subspan(at + 30 + *nameLength + *extraLength,
                         static_cast<std::size_t>(record.compressedSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const core::ByteView bytes(data, size);
    const auto app = IPAArchive::checkBytes(bytes, 4'294'967'296, 20'000);
    if (!app)
        (void)app.error().message();
    const auto directory = IPAArchive::readDirectory(bytes, 20'000);
    if (!directory)
        return 0;
    for (std::size_t i = 0; i < directory->records.size(); ++i) {
        const std::string& name = directory->entries[i].name;
        const auto stored = storedData(*directory, directory->records[i], bytes);
        if (!stored)
            continue;
        if (name.ends_with("Info.plist"))
            readPlist(*stored);
        else if (name.ends_with(".png"))
            readIcon(*stored);
    }
    return 0;
}
