/*
 * Turns an uploaded archive or a path to an app folder into an installed, launched app, and
 * answers with that app or a refusal. An upload is checked, unpacked by a child process that is
 * polled against size, entry and time limits, and compared with the app name the check returned.
 * The path route skips those stages and goes from the request to a blocking pool. Both routes meet
 * in installApp, which reads the identifier, looks for native code, runs the install tool and then
 * calls the optional steps in a fixed order. Failures travel back as RefusalReply values, which
 * the upload route queues on its connection and the path route returns from its coroutine.
 */
#include "apps/AppInstall.h"

#include <poll.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "base/Log.h"
#include "exec/Background.h"
#include "exec/WorkStop.h"
#include "http/ReplyJSON.h"
#include "platform/simulator/AppBundle.h"
#include "platform/system/PlatformRoot.h"
#include "server/ClientConnection.h"
#include "simulators/ChildSpawn.h"
#include "simulators/FileHelpers.h"
#include "simulators/ToolRunner.h"
#include "texts/InstallTexts.h"

namespace lumvane::apps {
namespace {

using Problem = IPAArchive::Problem;

// 2 GiB, or 2^31 bytes: one more than a signed 32-bit integer can hold, hence the 64-bit type.
constexpr std::int64_t kUploadBytes = 2'147'483'648;
// In seconds, unlike the millisecond limits of InstallLimits.
constexpr double kInstallTimeout = 300;

http::RefusalReply unprocessable(http::WebText message) {
    return http::RefusalReply{http::HTTPStatus::unprocessableContent, std::move(message), std::nullopt};
}

// Trailing slashes go first because filename() of "/builds/Demo.app/" is empty, while
// "/builds/Demo.app" gives "Demo.app". The size test stops at one character, so "/" stays as it is
// and yields an empty name, as does an empty path.
std::string lastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return std::filesystem::path(path).filename().string();
}

// The text after the last dot of the path's last component, as a file URL reads it; empty when
// the component has no dot or only a leading one.
std::string pathExtension(const std::string& path) {
    const std::string name = lastPathComponent(path);
    const std::size_t dot = name.rfind('.');
    // "Demo.tar.app" gives "app", and "Demo." gives an empty text, as a name without a dot does.
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// The "path" of an install-path body; none when the body is not that JSON.
std::optional<std::string> decodePath(const core::Bytes& body) {
    // With exceptions turned off, malformed input gives a discarded value. That value is not an
    // object, so the next test covers it too.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object() || !json.contains("path") || !json["path"].is_string())
        return std::nullopt;
    return json["path"].get<std::string>();
}

// Waits up to `limit` for the child named by `pidfd` to end; true when it has.
bool endsWithin(int pidfd, std::chrono::milliseconds limit) {
    // The deadline is fixed once, on a clock that wall-time changes do not move, so a poll that
    // returns early only shortens the next wait and never extends the total.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (simulators::childHasEnded(pidfd))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // This must come before the poll, which would wait without end on a negative timeout. With
        // a limit of 0 the child is still looked at once, and then the answer is false without
        // waiting.
        if (left.count() <= 0)
            return false;
        // A pidfd becomes readable when its process ends, so the wait finishes at once then. The
        // result of poll is not needed, because the loop asks childHasEnded again.
        pollfd entry{pidfd, POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(left.count()));
    }
}

// Ends the unpacker and everything it started: SIGTERM to its group, the grace to end, then
// SIGKILL to the group. The leader is reaped only here, so its group id cannot be reused while
// the signals go out.
void stopGroup(const simulators::SpawnedChild& child, std::chrono::milliseconds grace) {
    ::killpg(child.pid, SIGTERM);
    (void)endsWithin(child.pidfd.get(), grace);
    // Also after a leader that ended within the grace: what it started in its group goes too.
    ::killpg(child.pid, SIGKILL);
    (void)simulators::reapChild(child.pidfd.get());
}

void reply(server::ClientConnection& connection, const core::Result<OpenApp, http::RefusalReply>& result) {
    if (result) {
        connection.queue(server::jsonFor(connection, http::encodeReplyJSON(result->replyJSON())));
    } else {
        connection.queue(server::refusalFor(connection, result.error()));
    }
}

// The parameters are taken by value so that they live in the coroutine's frame. References to the
// request or the connection could dangle once the coroutine is suspended.
asio::awaitable<server::Answer> installFromPath(std::shared_ptr<const InstallServices> services,
                                                std::string path, simulators::Simulator simulator,
                                                server::ReplyTerms terms) {
    auto work = [services, path = std::move(path), simulator = std::move(simulator)] {
        return AppInstall::installApp(path, simulator, *services);
    };
    // The install blocks for as long as the tool runs, so it goes to the pool's Action lane and
    // the coroutine waits without holding its own thread.
    const auto installed =
        co_await core::inBackground(*services->blocking, std::move(work), core::BlockingPool::Lane::Action);
    if (!installed)
        co_return terms.refusal(installed.error());
    co_return terms.json(http::encodeReplyJSON(installed->replyJSON()));
}

}  // namespace

Unpacker Unpacker::ditto() {
    return Unpacker{platform::platformPath("/usr/bin/ditto"),
                    [](const std::string& archive, const std::string& destination) {
                        // -x with -k extracts a zip archive. The --no options leave out resource
                        // forks, extended attributes, access lists and quarantine marks.
                        return std::vector<std::string>{"-x",      "-k",      "--norsrc", "--noextattr",
                                                        "--noacl", "--noqtn", archive,    destination};
                    }};
}

server::UploadDestination AppInstall::makeUploadDestination(std::shared_ptr<const InstallServices> services) {
    server::UploadDestination destination;
    destination.path = "/api/app/install";
    destination.maximumBytes = kUploadBytes;
    destination.extensions = {"ipa"};
    destination.tooLargeMessage = texts::server_msg_compressed_build_can_be();
    destination.wrongTypeMessage = texts::server_msg_upload_build_as_ipa();
    // The closure shares ownership of the services, so they outlive the call that made the route.
    // done() comes last, when the answer is queued and "expanded" has been removed, since
    // finishUpload still uses the upload's folder until then.
    destination.finish = [services = std::move(services)](
                             server::ReceivedUpload upload,
                             std::shared_ptr<server::ClientConnection> connection,
                             std::function<void()> done) {
        finishUpload(*services, upload, *connection);
        done();
    };
    return destination;
}

server::PageHandler AppInstall::installPathHandler(std::shared_ptr<const InstallServices> services) {
    return
        [services = std::move(services)](const server::PageRequest& request,
                                         const server::ClientConnection& connection) -> server::RouteResult {
            auto path = decodePath(request.body);
            // The path is judged before the simulator is looked up, so a bad path gets 400 even
            // when no simulator is booted. The comparison is exact: "/builds/Demo.app/" passes,
            // "/builds/Demo.APP" does not.
            if (!path || pathExtension(*path) != "app") {
                return server::refusalFor(
                    connection, http::RefusalReply{http::HTTPStatus::badRequest,
                                                   texts::server_msg_give_path_app(), std::nullopt});
            }
            auto simulator = services->holderSimulator ? services->holderSimulator(request) : std::nullopt;
            if (!simulator)
                return server::refusalFor(connection, http::RefusalReply::noSimulator());
            // The reply terms are taken from the connection here, while the reference is valid;
            // the coroutine itself never sees the connection.
            return installFromPath(services, std::move(*path), std::move(*simulator),
                                   server::ReplyTerms(connection));
        };
}

void AppInstall::finishUpload(const InstallServices& services, const server::ReceivedUpload& upload,
                              server::ClientConnection& connection) {
    const std::string archive = upload.file.string();
    // Capturing by reference is enough, because unpackUpload calls this only before it returns.
    auto isCancelled = [&connection] { return connection.isClosed(); };
    const auto folder = unpackUpload(archive, services.limits, services.unpacker, isCancelled);
    if (!folder) {
        reply(connection, core::Failure(folder.error()));
    } else if (auto refusal = upload.refusalNow ? upload.refusalNow() : std::nullopt) {
        reply(connection, core::Failure(*refusal));
    } else {
        // The simulator is looked up only after the unpacking, which can take minutes and during
        // which it may have shut down. An upload without a simulator, or services without the
        // lookup, end in the same refusal.
        const auto simulator = upload.simulator && services.bootedSimulator
                                   ? services.bootedSimulator(*upload.simulator)
                                   : std::nullopt;
        if (simulator) {
            reply(connection, installApp(*folder, *simulator, services));
        } else {
            reply(connection, core::Failure(http::RefusalReply::noSimulator()));
        }
    }
    // The unpacked tree may hold folders without write permission, which a plain removal of the
    // upload's folder could not empty.
    simulators::removeItemLogging((upload.file.parent_path() / "expanded").string());
}

core::Result<std::string, http::RefusalReply> AppInstall::unpackUpload(
    const std::string& archive, const InstallLimits& limits, const Unpacker& unpacker,
    const std::function<bool()>& isCancelled) {
    // On success this holds the name of the app folder the archive declares, which the unpacked
    // tree is compared with below.
    const auto app = IPAArchive::check(archive, limits.bytes, limits.entries);
    if (!app)
        return core::Failure(unprocessable(app.error().message()));
    const std::filesystem::path destination = std::filesystem::path(archive).parent_path() / "expanded";
    if (auto problem = runUnpacker(archive, destination.string(), limits, unpacker, isCancelled))
        return core::Failure(unprocessable(problem->message()));
    // Every name of the folder counts, hidden ones too: a second folder ".app" beside the vetted
    // one means the tool wrote something the directory did not show.
    std::set<std::string> apps;
    std::error_code error;
    // The error_code forms report a missing or unreadable "Payload" through `error` instead of
    // throwing. The loop then ends and the test after it refuses the archive.
    for (std::filesystem::directory_iterator item(destination / "Payload", error), end; !error && item != end;
         item.increment(error)) {
        // A folder named just ".app" counts here, although pathExtension would give it no
        // extension.
        const std::string name = item->path().filename().string();
        if (name.ends_with(".app"))
            apps.insert(name);
    }
    // Comparing whole sets covers three cases at once: no app folder, a second one, or a single
    // one under another name than the vetted one.
    if (error || apps != std::set<std::string>{*app})
        return core::Failure(unprocessable(texts::server_msg_ipa_must_hold_one_app()));
    return (destination / "Payload" / *app).string();
}

std::optional<Problem> AppInstall::runUnpacker(const std::string& archive, const std::string& destination,
                                               const InstallLimits& limits, const Unpacker& unpacker,
                                               const std::function<bool()>& isCancelled) {
    simulators::SpawnRequest request{unpacker.executable, unpacker.arguments(archive, destination)};
    request.input = simulators::ChildStream::null;
    request.output = simulators::ChildStream::null;
    request.errors = simulators::ChildStream::null;
    auto spawned = simulators::spawnChild(request);
    if (!spawned)
        return Problem::of(Problem::Case::couldNotUnpack);
    const simulators::SpawnedChild& child = *spawned;
    // Only for a child that has not been reaped: stopGroup signals its group id and reaps it. The
    // folder is removed after that, so the unpacker is no longer writing into it.
    auto fail = [&](Problem problem) {
        // At quit the unpacker gets no grace: the quit does not wait for it.
        const bool quitting = core::currentWorkStop().stop_requested();
        stopGroup(child, quitting ? std::chrono::milliseconds(0) : limits.stopGrace);
        simulators::removeItemLogging(destination);
        return problem;
    };
    std::error_code unknown;
    const auto archiveMiB = static_cast<long>(std::filesystem::file_size(archive, unknown) >> 20);
    // An archive of 100 MiB gets 10,000 + 250 × 100 = 35,000 ms. The shift above drops a partial
    // MiB, and when the size cannot be read only the base applies.
    const auto allowed = limits.unpackBase + limits.unpackPerMiB * (unknown ? 0 : archiveMiB);
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    for (;;) {
        // Asked before the limits and the deadline, so an unpacker that has already ended is
        // judged by its status and its result, not by the time it took.
        if (simulators::childHasEnded(child.pidfd.get())) {
            const auto status = simulators::reapChild(child.pidfd.get());
            std::optional<Problem> problem;
            if (status != 0) {
                problem = Problem::of(Problem::Case::couldNotUnpack);
            } else {
                // The tree may have grown since the last look, so the limits are applied again to
                // the final state. Only a tree within them is searched for items that resolve
                // outside it.
                problem = IPAArchive::checkUnpackedTree(destination, limits.bytes, limits.entries);
                if (!problem)
                    problem = IPAArchive::checkStaysInside(destination);
            }
            if (problem)
                simulators::removeItemLogging(destination);
            return problem;
        }
        // Looking while the tool still runs stops an archive that inflates past the limits before
        // it has written everything.
        if (auto problem = IPAArchive::checkUnpackedTree(destination, limits.bytes, limits.entries))
            return fail(*problem);
        // A cancelled upload, or the application's quit, stops the unpacking.
        if ((isCancelled && isCancelled()) || core::currentWorkStop().stop_requested())
            return fail(Problem::of(Problem::Case::couldNotUnpack));
        if (std::chrono::steady_clock::now() >= deadline) {
            core::log("unpacking an app took over " + std::to_string(allowed.count() / 1000) + " s: stopped");
            return fail(Problem::of(Problem::Case::couldNotUnpack));
        }
        // Serves as the pause between two looks, and is cut short when the child ends.
        pollfd entry{child.pidfd.get(), POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(limits.checkInterval.count()));
    }
}

std::optional<std::string> AppInstall::readBundleIdentifier(const std::string& appFolder) {
    return simulators::readPlistString(appFolder + "/Info.plist", "CFBundleIdentifier");
}

core::Result<OpenApp, http::RefusalReply> AppInstall::installApp(const std::string& appFolder,
                                                                 const simulators::Simulator& simulator,
                                                                 const InstallServices& services) {
    // The time logged at the end spans the identifier, the native code search, the install and the
    // launch.
    const auto started = std::chrono::steady_clock::now();
    const std::string folderName = lastPathComponent(appFolder);
    const auto identifier = readBundleIdentifier(appFolder);
    if (!identifier)
        return core::Failure(unprocessable(texts::server_msg_not_app_its_info(folderName)));
    // Apps run inside the simulator's service as this user: one may bring QML, never code of its own.
    if (const auto code = platform::AppBundle::findNativeCode(appFolder)) {
        core::log("install " + *identifier + " on " + simulator.name + ": refused, " + code->item +
                  " would load native code");
        return core::Failure(unprocessable(texts::server_msg_app_holds_native_code(folderName, code->item)));
    }
    // The identifier and the native code were checked first, so a refusal for either leaves the
    // simulator untouched.
    const auto run = simulators::runTool(services.simctlPath(), {"install", simulator.identifier, appFolder},
                                         std::nullopt, false, {}, kInstallTimeout);
    if (!run || run->status != 0) {
        core::log("install " + *identifier + " on " + simulator.name + ": failed");
        return core::Failure(unprocessable(texts::server_msg_did_not_accept_it(simulator.name, folderName)));
    }
    const InstallSteps& steps = services.steps;
    // The choice is stored before the launch and the lookup, because findOpen reports the chosen
    // app: without it, a previously chosen app could be found and the install answered with 500.
    if (steps.rememberChosen)
        steps.rememberChosen(simulator, *identifier);
    // The result is used only for the log line. Whether the install counts as a success is decided
    // by findOpen below, so an app that runs despite a failed launch call is accepted.
    const bool opened = steps.launch && steps.launch(simulator, *identifier);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    core::log("installed " + *identifier + " on " + simulator.name + " in " +
              simulators::formatDecimal(1, seconds.count()) + " s, " + (opened ? "opened" : "not opened"));
    const auto open = steps.findOpen ? steps.findOpen(simulator) : std::nullopt;
    // Another app being open is treated like none: the new build stays installed, but the answer
    // is 500.
    if (!open || open->identifier != *identifier) {
        return core::Failure(http::RefusalReply{
            http::HTTPStatus::internalServerError,
            texts::server_msg_was_installed_but_does(folderName, simulator.name), std::nullopt});
    }
    // Reached only when the open app is the one just installed, so the app log is not switched to
    // another app.
    if (steps.opened)
        steps.opened(simulator, *open);
    return *open;
}

}  // namespace lumvane::apps
