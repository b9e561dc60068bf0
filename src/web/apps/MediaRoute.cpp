/*
 * Describes the upload endpoint for media files: the size, type and message settings that apply to
 * an upload, and the callback that takes a received file. The callback hands the file to
 * Media::add, turns the result into one of three replies queued on the connection, and then calls
 * done. It holds its own share of the services, so it can run after the function that built it has
 * returned.
 */
#include <nlohmann/json.hpp>

#include "apps/Media.h"
#include "server/ClientConnection.h"
#include "server/FreeSpace.h"
#include "texts/AppsTexts.h"
#include "web/apps/AppsReplies.h"

namespace lumvane::web::apps {

server::UploadDestination mediaDestination(Services services) {
    using lumvane::apps::Media;
    server::UploadDestination destination;
    destination.path = "/api/media";
    destination.maximumBytes = Media::kLargestFile;
    destination.extensions = Media::extensions();
    destination.tooLargeMessage = texts::server_msg_each_file_can_be();
    destination.wrongTypeMessage = texts::server_msg_only_photos_videos_can();
    // Runs on a blocking thread.
    destination.finish = [services = std::move(services)](
                             server::ReceivedUpload received,
                             std::shared_ptr<server::ClientConnection> connection,
                             std::function<void()> done) {
        // An upload that names no simulator is passed on with an empty string instead of being
        // refused here.
        const auto added =
            Media::add(*services, received.simulator.value_or(""), received.file, &server::leavesSpareSpace);
        if (added) {
            connection->queue(doneReply(server::ReplyTerms(*connection)));
        } else if (added.error().reason == Media::Error::Reason::shortOfSpace) {
            connection->queue(server::refusalFor(*connection, http::RefusalReply::shortOfSpace()));
        } else {
            connection->queue(server::refusalFor(
                *connection, plainRefusal(http::HTTPStatus::unprocessableContent,
                                          texts::server_msg_did_not_accept(
                                              added.error().simulator, received.file.filename().string()))));
        }
        // Reached after whichever branch queued its reply, so a new branch must fall through to
        // this line rather than return early.
        done();
    };
    return destination;
}

}  // namespace lumvane::web::apps
