#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "apps/AppRoutes.h"
#include "server/StreamedUpload.h"

namespace lumvane::apps {

// "POST /api/media": a photo or a video streamed to a temporary file and added to the photo
// library of the uploader's simulator.
class Media {
  public:
    static constexpr std::int64_t kLargestFile = 524'288'000;

    // The upload route: at most 500 MiB, one of the 11 photo and video extensions; its finish adds
    // the file with the simulator tool and answers {"outcome": "done"} or 422.
    static server::UploadDestination uploadDestination(std::shared_ptr<const AppRouteServices> services);

    // The size of `file` in whole KB (1,024 bytes), rounded down; 0 when it cannot be read.
    static std::uintmax_t sizeInKB(const std::filesystem::path& file);
};

}  // namespace lumvane::apps
