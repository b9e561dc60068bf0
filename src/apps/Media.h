#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "apps/AppRoutes.h"
#include "base/Result.h"

namespace lumvane::apps {

// Photos and videos added to the photo library of a simulator, from a file uploaded to a
// temporary folder.
class Media {
  public:
    static constexpr std::int64_t kLargestFile = 524'288'000;
    // The extensions of the photos and videos taken, lower case.
    static const std::set<std::string>& extensions();

    // Whether writing the bytes more into the folder still leaves the disk's spare space. Blocking.
    using SpaceCheck = std::function<bool(const std::filesystem::path& folder, std::int64_t bytes)>;

    // Why a file was not added.
    struct Error {
        enum class Reason {
            shortOfSpace,  // the home folder would be short of space
            refused,       // the simulator tool refused the file
        };
        Reason reason = Reason::refused;
        std::string simulator;  // the simulator's name (its identifier when it is gone), for refused
    };

    // Adds `file` to the photo library of simulator `udid` with the simulator tool, once `hasSpace`
    // finds room for its copy in the owner's home, and logs the outcome. Blocking: the tool run may
    // take up to 300 s.
    static core::Status<Error> add(const AppRouteServices& services, const std::string& udid,
                                   const std::filesystem::path& file, const SpaceCheck& hasSpace);

    // The size of `file` in whole KB (1,024 bytes), rounded down; 0 when it cannot be read.
    static std::uintmax_t sizeInKB(const std::filesystem::path& file);
};

}  // namespace lumvane::apps
