#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/AppRoutes.h"
#include "base/Base64.h"
#include "base/Result.h"

namespace lumvane::apps {

// "POST /api/app": one action on the holder's open app, each one run of the simulator tool:
// start it again (optionally in another language and time zone), close it, reset, grant or
// revoke its privacy permissions, or uninstall it.
class AppActions {
  public:
    enum class Action {
        reopen,            // "reopen": ends and starts the chosen app, running or not
        close,             // "close": ends the open app
        resetPermissions,  // "resetPermissions": every privacy permission back to unasked
        grant,             // "grant": one privacy service
        revoke,            // "revoke": one privacy service
        uninstall,         // "uninstall"
    };

    // The request body: "action" and the optional "identifier", "service", "language" and
    // "timeZone" (null counts as absent).
    struct Request {
        Action action = Action::reopen;
        std::optional<std::string> identifier;
        std::optional<std::string> service;
        std::optional<std::string> language;
        std::optional<std::string> timeZone;
    };

    // The request of `body` when it is a well-formed action: a known action, text fields, a
    // language and time zone of the allowed shapes, an identifier for every action but reopen and
    // a known service for grant and revoke; none otherwise.
    static std::optional<Request> decode(const core::Bytes& body);

    // The simulator tool's arguments for `request` on app `identifier` of simulator `udid`, and its
    // extra environment.
    static std::vector<std::string> arguments(const Request& request, const std::string& udid,
                                              const std::string& identifier);
    static std::map<std::string, std::string> environment(const Request& request);

    // Why an action was not done.
    enum class Reason {
        noChosenApp,  // reopen: no installed app is chosen
        noOpenApp,    // no app is open
        otherApp,     // the request names another app than the target
        failed,       // the simulator tool failed
    };
    struct Error {
        Reason reason = Reason::failed;
        std::string app;  // the target's name, for otherApp and failed
    };

    // Runs `request` on the open app of `simulator` (for reopen, its chosen installed app) and logs
    // the outcome.
    static asio::awaitable<core::Status<Error>> act(std::shared_ptr<const AppRouteServices> services,
                                                    simulators::Simulator simulator, Request request);
};

}  // namespace lumvane::apps
