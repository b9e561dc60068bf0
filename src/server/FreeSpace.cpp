/*
 * Compares the blocks open to unprivileged users with the size of a write plus the fixed reserve.
 */
#include "server/FreeSpace.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

namespace lumvane::server {

bool leavesSpareSpace(const std::filesystem::path& folder, std::int64_t bytes) {
    struct statvfs figures {};
    if (::statvfs(folder.c_str(), &figures) != 0 || figures.f_frsize == 0)
        return true;
    constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t blocks = figures.f_bavail;
    const std::uint64_t free =
        blocks > kMost / figures.f_frsize ? kMost : blocks * static_cast<std::uint64_t>(figures.f_frsize);
    // A negative size counts as 0. Two non-negative 64-bit signed values cannot overflow this
    // unsigned sum.
    const auto needed = static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)) + kSpareDiskBytes;
    return free >= needed;
}

}  // namespace lumvane::server
