/*
 * Gathers a page's status from the viewers, the access registry, the stored settings and the feed,
 * and turns it into JSON or a whole reply. Each source is read on its own, one after the other, so
 * the result is not one snapshot: a change between two reads can show in one field and not yet in
 * another. The plain value built in between lets the same status be compared or encoded without
 * going back to the sources.
 */
#include "pageapi/routes/PageStatus.h"

#include <nlohmann/json.hpp>

#include "access/SessionSweep.h"
#include "core/StoredSettings.h"
#include "http/ReplyJSON.h"
#include "pageapi/PageGate.h"
#include "server/ClientConnection.h"
#include "simulators/feeds/SimulatorFeed.h"
#include "texts/PageapiTexts.h"

namespace lumvane::pageroutes {
namespace {

using picture::Viewers;

// What the status reads of the viewers: each field under a lock of its own.
struct ViewerReadings {
    Viewers::VideoStatus status;
    // Read only while the video is idle. In other states it stays false, which then says nothing
    // about whether a simulator exists.
    bool hasSimulator = false;
    bool canTouch = false;
    int quarterTurns = 0;
};

ViewerReadings readViewers(Viewers& viewers) {
    ViewerReadings read;
    read.status = viewers.withState([](Viewers::State& state) { return state.status; });
    if (read.status.state == picture::VideoState::idle)
        read.hasSimulator =
            viewers.withState([](Viewers::State& state) { return state.simulator.has_value(); });
    read.canTouch = viewers.withState([](Viewers::State& state) {
        // A touch needs a picture, its native size and a simulator with a positive point scale.
        // With a picture present but a scale of 0, the page is told "noScreen".
        return state.latest && state.nativeSize && state.simulator && state.simulator->pointScale > 0;
    });
    read.quarterTurns = viewers.withState([](Viewers::State& state) { return state.screenTurns; });
    return read;
}

}  // namespace

std::string_view rawValue(TouchState touch) {
    return touch == TouchState::ready ? "ready" : "noScreen";
}

nlohmann::ordered_json PageStatus::json() const {
    // The ordered type sends keys in the order they are inserted, so moving a line here changes
    // the reply.
    nlohmann::ordered_json json{{"status", picture::rawValue(status)},
                                {"message", message},
                                {"touch", rawValue(touch)},
                                {"accessType", access::accessTypeText(accessType)},
                                {"quarterTurns", quarterTurns}};
    if (recording)
        json["recording"] = recording->json();
    if (secondsBeforeIdle)
        json["secondsBeforeIdle"] = *secondsBeforeIdle;
    if (toucher)
        json["toucher"] = *toucher;
    if (grid)
        json["grid"] = grid->json();
    if (pageGrid)
        json["pageGrid"] = pageGrid->json();
    json["isLocked"] = isLocked;
    return json;
}

PageStatus PageStatus::make(const server::PageRequest& request, const feeds::SimulatorFeed& feed,
                            core::Language language, const PageContext& context) {
    const auto& admission = static_cast<const pageapi::GateAdmission&>(*request.admission);
    const access::Access& access = admission.admitted.access;
    const ViewerReadings viewers = readViewers(feed.viewers());

    PageStatus made;
    made.status = viewers.status.state;
    // For example, an idle video without a simulator gives a remote visitor the message that the
    // simulator is off, while a local access in the same state gets the viewers' own message. The
    // state sent is idle in both cases.
    const bool isOff =
        viewers.status.state == picture::VideoState::idle && !viewers.hasSimulator && !access.isLocal;
    made.message = isOff ? texts::server_msg_simulator_off_comes_back().text(language)
                         : viewers.status.message.text(language);
    made.touch = viewers.canTouch ? TouchState::ready : TouchState::noScreen;
    made.accessType = access.accessType;
    made.quarterTurns = viewers.quarterTurns;

    // The idle time and the toucher are worked out together from this one reading of the registry,
    // so they agree with each other.
    const auto registry = copyAccessesAndLeases(context.registry);
    const auto idle = access::idleSecondsAndToucher(
        admission.holder, feed.deviceID(), registry.accesses, registry.leases,
        core::storedIdleMinutes(context.defaults), context.registry.currentDate());
    made.secondsBeforeIdle = idle.secondsBeforeIdle;
    if (idle.toucher)
        made.toucher = idle.toucher->first;

    // A view-only access gets no recording field, and neither does a control access when no
    // recording source is installed.
    if (access.accessType == access::AccessType::control && context.recording)
        made.recording = context.recording(admission.holder, feed.deviceID());
    // The stage is asked only when a stored grid exists. Without a stage callback the grid is left
    // out, as if the stage showed another simulator.
    if (auto grid = core::MacGrid::loadStored(context.defaults);
        grid && context.isStageShowing && context.isStageShowing(feed.deviceID())) {
        made.grid = std::move(grid);
    }
    made.pageGrid = feed.grid();
    made.isLocked = feed.input().locked();
    return made;
}

http::Reply statusReply(const server::PageRequest& request, const feeds::SimulatorFeed& feed,
                        const server::ClientConnection& connection, const PageContext& context,
                        const std::vector<std::string>& extraLines) {
    const PageStatus status = PageStatus::make(request, feed, connection.language(), context);
    return server::jsonFor(connection, http::encodeReplyJSON(status.json()), http::HTTPStatus::ok,
                           extraLines);
}

}  // namespace lumvane::pageroutes
