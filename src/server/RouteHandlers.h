#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Base64.h"
#include "http/RequestHead.h"
#include "server/RequestGate.h"
#include "server/RouteResult.h"

namespace lumvane::server {

class ClientConnection;

// What every admitted route receives. A plain value.
struct PageRequest {
    http::RequestHead head;
    core::Bytes body;
    std::shared_ptr<const Admission> admission;
    bool isAgent = false;

    // The first query item "after" in decimal (an optional "+" or "-", then digits, within 64
    // bits); 0 when it is missing, empty, unreadable or negative.
    std::int64_t after() const;
    // The first query item "viewer" when it is a page identifier (isValidPageID); none otherwise.
    std::optional<std::string> viewer() const;
};

// The handlers of the later subsystems that the request entry calls, handed to the server at its
// start (Routes.h). Each answers with a value (RouteResult.h): a reply, a stream, or a route task
// that waits for its work; the connection writes it. A handler that is not installed is answered
// 404. Handlers may be called from any connection's request loop at the same time and must not
// wait; the connection they are given is only read.
struct RouteHandlers {
    using Plain = std::function<RouteResult(const http::RequestHead&, const core::Bytes& body,
                                            const ClientConnection&)>;
    using Page = std::function<RouteResult(const PageRequest&, const ClientConnection&)>;

    // Open routes answered by the gate's subsystem.
    Plain manifest;         // "GET /manifest.webmanifest"
    Plain certificatePage;  // "GET /certificate"
    Plain signIn;           // "POST /auth"
    Plain agentSignIn;      // "POST /api/agent"
    Plain agentShareLink;   // "POST /api/agent/link"
    // The DER certificate a visitor installs, none while nothing is served.
    std::function<std::optional<core::Bytes>()> certificateToTrust;

    // The first stage of admitted requests: its answer, or none to pass the request on.
    std::function<std::optional<RouteResult>(const PageRequest&, const ClientConnection&)> pageStage;

    // The screen stage.
    Page readText;            // "GET /api/text"
    Page screenshotView;      // "GET /api/screenshot" with size=points
    Page screenshotDownload;  // "GET /api/screenshot" otherwise
    Page paste;               // "POST /api/paste"
    Page currentEnvironment;  // "GET /api/environment"
    Page changeEnvironment;   // "POST /api/environment"
    Page openAddress;         // "POST /api/open"
    // "POST /api/grid": decodes the body and stores it as the feed's grid; false when the body is
    // not a grid.
    std::function<bool(const PageRequest&)> storeGrid;

    // The app stage.
    Page openApp;           // "POST /api/app"
    Page readDefaults;      // "GET /api/app/defaults"
    Page changeDefaults;    // "POST /api/app/defaults"
    Page appContainer;      // "GET /api/app/container"
    Page listApps;          // "GET /api/apps"
    Page openInstalledApp;  // "POST /api/apps/open"
    Page appIcon;           // "GET /api/apps/icon"
    Page listSimulators;    // "GET /api/simulators"
    Page chooseSimulator;   // "POST /api/simulator"
    Page installPath;       // "POST /api/app/install-path"
    Page push;              // "POST /api/push"
    // "GET /api/log": polls the app log of the simulator the holder's feed shows; none when the
    // feed shows none (the entry then answers an empty batch).
    std::function<std::optional<RouteResult>(const PageRequest&, bool wait, std::int64_t after,
                                             const ClientConnection&)>
        pollLog;
    Page startRecording;     // "POST /api/recording" with the action start
    Page stopRecording;      // "POST /api/recording" with the action stop
    Page downloadRecording;  // "GET /api/recording"
};

// The simulator feeds' side of connections and uploads, handed to the server at its start.
struct FeedHooks {
    // Removes what a connection whose tasks have all ended left in the feeds.
    std::function<void(const ClientConnection&)> forgetClient;
    // The identifier of the booted simulator the admitted holder sees; none when none is booted.
    std::function<std::optional<std::string>(const Admission&)> holderSimulator;
    // Registers upload `upload` of the admitted holder on `connection`: the holder counts as
    // connected, and the connection is closed when the holder's session ends.
    std::function<void(const Admission&, const std::shared_ptr<ClientConnection>&, std::uint64_t upload)>
        addUpload;
    // Removes only the entry of upload `upload` on `connection`.
    std::function<void(const ClientConnection&, std::uint64_t upload)> removeUpload;
};

}  // namespace lumvane::server
