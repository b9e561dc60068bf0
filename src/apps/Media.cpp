#include "apps/Media.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "http/ReplyJSON.h"
#include "platform/system/Folders.h"
#include "server/ClientConnection.h"
#include "server/FreeSpace.h"
#include "simulators/FileHelpers.h"
#include "simulators/feeds/SimulatorFeeds.h"
#include "texts/AppsTexts.h"
#include "texts/Formats.h"

namespace lumvane::apps {
namespace {

// Seconds with one fraction digit, whatever the locale.
std::string tenths(std::chrono::steady_clock::duration elapsed) {
    return simulators::formatDecimal(1, std::chrono::duration<double>(elapsed).count());
}

// Runs on a blocking thread: the tool run may take up to 300 s.
void addMedia(const AppRouteServices& services, server::ReceivedUpload received,
              const std::shared_ptr<server::ClientConnection>& connection) {
    const auto started = std::chrono::steady_clock::now();
    const std::string udid = received.simulator.value_or("");
    // The simulator copies the file into its device folder, in the owner's home.
    std::error_code unknown;
    const auto size = std::filesystem::file_size(received.file, unknown);
    std::filesystem::path home = platform::dataFolder();
    if (!std::filesystem::exists(home, unknown))
        home = platform::homeFolder();
    if (!server::leavesSpareSpace(home, unknown ? 0 : static_cast<std::int64_t>(size))) {
        core::log("addmedia of " + std::to_string(Media::sizeInKB(received.file)) +
                  " KB refused: the home folder would be short of space");
        connection->queue(server::refusalFor(*connection, http::RefusalReply::shortOfSpace()));
        return;
    }
    const auto added =
        services.apps->simctl({"addmedia", udid, received.file.string()}, std::nullopt, false, {}, 300);
    const bool isDone = added && added->status == 0;
    const auto simulator = services.feeds->bootedSimulator(udid);
    const std::string name = simulator ? simulator->name : udid;
    core::log("addmedia " + std::to_string(Media::sizeInKB(received.file)) + " KB to " + name + ": " +
              (isDone ? "done" : "failed") + " in " + tenths(std::chrono::steady_clock::now() - started) +
              " s");
    if (isDone) {
        connection->queue(
            server::jsonFor(*connection, http::encodeReplyJSON(nlohmann::ordered_json{{"outcome", "done"}})));
        return;
    }
    connection->queue(server::refusalFor(
        *connection,
        http::RefusalReply{http::HTTPStatus::unprocessableContent,
                           texts::server_msg_did_not_accept(name, received.file.filename().string()),
                           {}}));
}

}  // namespace

server::UploadDestination Media::uploadDestination(std::shared_ptr<const AppRouteServices> services) {
    server::UploadDestination destination;
    destination.path = "/api/media";
    destination.maximumBytes = kLargestFile;
    destination.extensions = {"jpg", "jpeg", "png", "heic", "heif", "gif",
                              "tif", "tiff", "mov", "mp4",  "m4v"};
    destination.tooLargeMessage = texts::server_msg_each_file_can_be();
    destination.wrongTypeMessage = texts::server_msg_only_photos_videos_can();
    destination.finish = [services = std::move(services)](
                             server::ReceivedUpload received,
                             std::shared_ptr<server::ClientConnection> connection,
                             std::function<void()> done) {
        addMedia(*services, std::move(received), connection);
        done();
    };
    return destination;
}

std::uintmax_t Media::sizeInKB(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size / 1024;
}

}  // namespace lumvane::apps
