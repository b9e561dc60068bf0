#pragma once

#include <cstdint>
#include <filesystem>

namespace lumvane::server {

// What a file written from outside must leave free on the disk it goes to, so that no upload or
// import fills the owner's disk.
inline constexpr std::int64_t kSpareDiskBytes = 1'073'741'824;

// Whether writing `bytes` more into `folder` still leaves kSpareDiskBytes free for this user on its
// file system; true when the free space cannot be read, so that a file system without the figure
// keeps working. Blocking (one statvfs).
bool leavesSpareSpace(const std::filesystem::path& folder, std::int64_t bytes);

}  // namespace lumvane::server
