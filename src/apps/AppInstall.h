#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/IPAArchive.h"
#include "apps/OpenApp.h"
#include "base/Result.h"
#include "http/RefusalReply.h"
#include "server/PageRequest.h"
#include "server/StreamedUpload.h"
#include "simulators/Simulator.h"

namespace lumvane::core {
class BlockingPool;
}

namespace lumvane::apps {

// The steps of the open app that an install ends in. Each blocks and may be called from any
// thread; one left empty does nothing (rememberChosen), fails (launch) or finds nothing (findOpen).
struct InstallSteps {
    // Stores `identifier` as the simulator's chosen app.
    std::function<void(const simulators::Simulator&, const std::string& identifier)> rememberChosen;
    // Launches the app; true when the launch succeeded.
    std::function<bool(const simulators::Simulator&, const std::string& identifier)> launch;
    // The simulator's open app looked up afresh (chosen, installed and running); none when none is.
    std::function<std::optional<OpenApp>(const simulators::Simulator&)> findOpen;
    // Tells the simulator's app log that `app` is now the open app.
    std::function<void(const simulators::Simulator&, const OpenApp& app)> opened;
};

// The tool that unpacks an archive into a folder.
struct Unpacker {
    std::string executable;
    std::function<std::vector<std::string>(const std::string& archive, const std::string& destination)>
        arguments;

    // "/usr/bin/ditto" -x -k --norsrc --noextattr --noacl --noqtn <archive> <destination>, under
    // the platform root.
    static Unpacker ditto();
};

// The limits of an uploaded archive and of the folder it unpacks to.
struct InstallLimits {
    std::int64_t bytes = 4'294'967'296;  // the most the unpacked files may add up to
    std::int64_t entries = 20'000;       // the most entries the archive and files the folder may hold
    std::chrono::milliseconds checkInterval{200};  // between two looks at the growing folder
    std::chrono::milliseconds stopGrace{5000};     // after SIGTERM, before SIGKILL to the group
    // How long the unpacker may run: a base and a share per MiB of the archive, so that an archive
    // whose entries inflate far past what they declare cannot hold a tool thread for long.
    std::chrono::milliseconds unpackBase{10'000};
    std::chrono::milliseconds unpackPerMiB{250};
};

// What the install routes use of the rest of the application. Immutable once made; shared by
// every install.
struct InstallServices {
    // The simulator tool, as a host path. Blocking on first use.
    std::function<std::string()> simctlPath;
    InstallSteps steps;
    // The booted simulator with this identifier; none when it is not booted (now).
    std::function<std::optional<simulators::Simulator>(const std::string& identifier)> bootedSimulator;
    // The booted simulator the admitted holder of the request sees; none when it sees none. Does
    // not block.
    std::function<std::optional<simulators::Simulator>(const server::PageRequest&)> holderSimulator;
    core::BlockingPool* blocking = nullptr;  // borrowed; outlives the server
    Unpacker unpacker = Unpacker::ditto();
    InstallLimits limits;
};

// Installs an app build on a simulator: from an uploaded .ipa archive ("POST /api/app/install",
// vetted, unpacked under watch, then installed) or from an .app folder on this machine ("POST
// /api/app/install-path", the machine's own access only). Both end in installApp, which runs the
// simulator tool's install, makes the app the simulator's chosen one, launches it and answers with
// the app that is now open. No state of its own; every function may run on any thread at once.
struct AppInstall {
    // The upload route of .ipa archives, up to 2 GiB; its finish runs finishUpload.
    static server::UploadDestination makeUploadDestination(std::shared_ptr<const InstallServices> services);
    // The handler of "POST /api/app/install-path": {"path"} whose last component's extension is
    // exactly "app", else 400; then a route task that installs on the holder's simulator.
    static server::PageHandler installPathHandler(std::shared_ptr<const InstallServices> services);

    // The upload's finish: unpacks, asks `upload.refusalNow` whether the uploader may still be
    // served, installs, answers on `connection` (never closing it) and removes the unpacked
    // folder; the rest of the upload's folder is the server's to remove. Blocking; runs on the
    // upload's own thread.
    static void finishUpload(const InstallServices& services, const server::ReceivedUpload& upload,
                             server::ClientConnection& connection);

    // Vets the archive, unpacks it into "expanded" beside it under watch and gives the one app
    // folder, or the 422 refusal. `isCancelled` is asked between two looks at the folder; true
    // stops the tool. Blocking.
    static core::Result<std::string, http::RefusalReply> unpackUpload(
        const std::string& archive, const InstallLimits& limits, const Unpacker& unpacker,
        const std::function<bool()>& isCancelled);
    // Runs the unpacker with its output to the null device and no input, looking at the folder
    // every check interval. A problem in the folder, or a cancellation, stops the tool: SIGTERM to
    // its process group, up to the stop grace for it to end, then SIGKILL to the group; the
    // folder is then removed (links removed, never followed). After a clean end the folder is
    // checked once more, for the limits and for items resolving outside it. None on success.
    // Blocking.
    static std::optional<IPAArchive::Problem> runUnpacker(const std::string& archive,
                                                          const std::string& destination,
                                                          const InstallLimits& limits,
                                                          const Unpacker& unpacker,
                                                          const std::function<bool()>& isCancelled);

    // The "CFBundleIdentifier" string of the folder's Info.plist (XML or binary); none when the
    // file, the list, its top dictionary or the string is missing. Blocking.
    static std::optional<std::string> readBundleIdentifier(const std::string& appFolder);

    // Installs the app folder on `simulator` and gives the app now open there, or the refusal:
    // 422 when the folder names no identifier (nothing runs) or the tool refused it, 500 when it
    // installed but is not the open app afterwards. A failed launch alone is no failure. Logs the
    // outcome. Blocking (the tool may run 300 s).
    static core::Result<OpenApp, http::RefusalReply> installApp(const std::string& appFolder,
                                                                const simulators::Simulator& simulator,
                                                                const InstallServices& services);
};

}  // namespace lumvane::apps
