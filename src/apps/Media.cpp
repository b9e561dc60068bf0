/*
 * Adds one photo or video to a simulator's library by running the simulator tool on the calling
 * thread, after the caller's space check has agreed. The outcome is logged with the size, the
 * simulator and the time taken. `add` does not consult `extensions()`, so filtering by type is
 * left to its callers.
 */
#include "apps/Media.h"

#include <chrono>

#include "base/Log.h"
#include "platform/system/Folders.h"
#include "simulators/FileHelpers.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::apps {
namespace {

// Seconds with one fraction digit, whatever the locale.
std::string tenths(std::chrono::steady_clock::duration elapsed) {
    return simulators::formatDecimal(1, std::chrono::duration<double>(elapsed).count());
}

}  // namespace

const std::set<std::string>& Media::extensions() {
    // Built on the first call and kept until exit, so the returned reference stays valid. Entries
    // have no leading dot.
    static const std::set<std::string> kExtensions{"jpg", "jpeg", "png", "heic", "heif", "gif",
                                                   "tif", "tiff", "mov", "mp4",  "m4v"};
    return kExtensions;
}

core::Status<Media::Error> Media::add(const AppRouteServices& services, const std::string& udid,
                                      const std::filesystem::path& file, const SpaceCheck& hasSpace) {
    const auto started = std::chrono::steady_clock::now();
    // The simulator copies the file into its device folder, in the owner's home.
    std::error_code unknown;
    const auto size = std::filesystem::file_size(file, unknown);
    // The space check is asked about the data folder, or about the home folder while the data
    // folder does not exist.
    std::filesystem::path home = platform::dataFolder();
    if (!std::filesystem::exists(home, unknown))
        home = platform::homeFolder();
    if (!hasSpace(home, unknown ? 0 : static_cast<std::int64_t>(size))) {
        core::log("addmedia of " + std::to_string(sizeInKB(file)) +
                  " KB refused: the home folder would be short of space");
        return core::Failure(Error{Error::Reason::shortOfSpace, {}});
    }
    // Large videos can take long, hence 300 s instead of the default 30. A run without a result
    // and a non-zero status both count as failure.
    const auto added = services.apps->simctl({"addmedia", udid, file.string()}, std::nullopt, false, {}, 300);
    const bool isDone = added && added->status == 0;
    // Looked up after the run; the identifier stands in for the name when the simulator is no
    // longer booted by then.
    const auto simulator = services.feeds->bootedSimulator(udid);
    const std::string name = simulator ? simulator->name : udid;
    core::log("addmedia " + std::to_string(sizeInKB(file)) + " KB to " + name + ": " +
              (isDone ? "done" : "failed") + " in " + tenths(std::chrono::steady_clock::now() - started) +
              " s");
    if (isDone)
        return core::Done{};
    return core::Failure(Error{Error::Reason::refused, name});
}

std::uintmax_t Media::sizeInKB(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // 1,535 bytes give 1, and 1,023 bytes give 0.
    return error ? 0 : size / 1024;
}

}  // namespace lumvane::apps
