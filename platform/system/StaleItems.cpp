#include "platform/system/StaleItems.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/system/Folders.h"

namespace lumvane::platform {
namespace {

// An upload or a recording keeps writing while it lives, and a saved recording goes 600 s after
// its last write: an hour without writes is a crashed run's.
constexpr std::chrono::seconds kIdleRunItem = std::chrono::hours(1);
// An atomic replacement takes milliseconds.
constexpr std::chrono::seconds kIdleReplacement = std::chrono::minutes(10);

std::chrono::system_clock::time_point modifiedAt(const struct stat& status) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec));
}

// The latest write to `path` or, for a folder, to the items directly in it.
std::chrono::system_clock::time_point lastWrite(const std::filesystem::path& path,
                                                const struct stat& status) {
    auto latest = modifiedAt(status);
    if (!S_ISDIR(status.st_mode))
        return latest;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        struct stat inner {};
        if (::lstat(entry.path().c_str(), &inner) == 0)
            latest = std::max(latest, modifiedAt(inner));
    }
    return latest;
}

bool isReplacementCopy(std::string_view name) {
    return name.find(".new-") != std::string_view::npos;
}

}  // namespace

std::size_t sweepStaleItems(const std::string& folder, const std::function<bool(std::string_view)>& matches,
                            std::chrono::seconds idle) {
    const auto now = std::chrono::system_clock::now();
    std::size_t removed = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!matches(name))
            continue;
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || status.st_uid != ::geteuid())
            continue;
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            continue;
        if (now - lastWrite(entry.path(), status) < idle)
            continue;
        std::error_code ignored;
        if (std::filesystem::remove_all(entry.path(), ignored) > 0)
            ++removed;
    }
    return removed;
}

std::size_t sweepLeftoversOfEarlierRuns() {
    const auto isRunItem = [](std::string_view name) {
        return name.starts_with("lumvane-upload-") || name.starts_with("lumvane-recording-") ||
               name.starts_with("lumvane-screenshot-");
    };
    return sweepStaleItems(temporaryFolder(), isRunItem, kIdleRunItem) +
           sweepStaleItems(dataFolder() + "/keychain", isReplacementCopy, kIdleReplacement) +
           sweepStaleItems(dataFolder(), isReplacementCopy, kIdleReplacement) +
           sweepStaleItems(configFolder(), isReplacementCopy, kIdleReplacement);
}

}  // namespace lumvane::platform
