/*
 * Turns a JSON request body into one run of the simulator tool against one app. decode checks the
 * shape of the body; act then finds the target app, makes sure it is the one the caller meant, and
 * runs the command built by arguments and environment on the blocking pool. The two builders check
 * nothing again, so they count on a request that decode has accepted. The result is either done or
 * a reason, with the target's name where it is known.
 */
#include "apps/AppActions.h"

#include <array>
#include <nlohmann/json.hpp>
#include <regex>
#include <string_view>

#include "base/Log.h"
#include "exec/Background.h"

namespace lumvane::apps {
namespace {

using Action = AppActions::Action;

struct ActionFacts {
    Action action;
    std::string_view name;
};

// One table serves both directions: decode looks up the action by name, and the log line looks up
// the name by action. A new action needs a row here, or decode refuses it and facts falls back to
// the first row.
constexpr ActionFacts kActions[] = {
    {Action::reopen, "reopen"}, {Action::close, "close"},   {Action::resetPermissions, "resetPermissions"},
    {Action::grant, "grant"},   {Action::revoke, "revoke"}, {Action::uninstall, "uninstall"},
};

const ActionFacts& facts(Action action) {
    for (const auto& entry : kActions) {
        if (entry.action == action)
            return entry;
    }
    return kActions[0];
}

constexpr std::array<std::string_view, 13> kKnownPrivacyServices = {
    "all",        "calendar", "contacts-limited", "contacts",   "location", "location-always",
    "photos-add", "photos",   "media-library",    "microphone", "motion",   "reminders",
    "siri"};

// A text field: absent for a missing key or null; false for any other non-text value.
bool readField(const nlohmann::json& body, const char* key, std::optional<std::string>& field) {
    const auto found = body.find(key);
    if (found == body.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    field = found->get<std::string>();
    return true;
}

}  // namespace

std::optional<AppActions::Request> AppActions::decode(const core::Bytes& body) {
    // Parsing is told not to throw: malformed text gives a discarded value, which is not an object
    // and so is refused by the next check.
    const auto object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto action = object.find("action");
    if (action == object.end() || !action->is_string())
        return std::nullopt;
    const ActionFacts* known = nullptr;
    for (const auto& entry : kActions) {
        if (entry.name == action->get_ref<const std::string&>())
            known = &entry;
    }
    if (known == nullptr)
        return std::nullopt;
    Request request;
    request.action = known->action;
    if (!readField(object, "identifier", request.identifier) ||
        !readField(object, "service", request.service) || !readField(object, "language", request.language) ||
        !readField(object, "timeZone", request.timeZone))
        return std::nullopt;
    // Both patterns must match the whole text. "zh-Hant-TW" has ten characters and just fits;
    // "es_MX" fails on the underscore. Neither admits spaces or parentheses, so the language can
    // stand inside the parenthesised list that arguments builds.
    static const std::regex language("[A-Za-z-]{2,10}");
    static const std::regex timeZone("[A-Za-z0-9_+/-]{1,40}");
    if (request.language && !std::regex_match(*request.language, language))
        return std::nullopt;
    if (request.timeZone && !std::regex_match(*request.timeZone, timeZone))
        return std::nullopt;
    // Reopen may leave the app unnamed, and then takes whichever is chosen. The others must name
    // it, so that act can tell when a different app is open by then.
    if (!request.identifier && request.action != Action::reopen)
        return std::nullopt;
    // The service is checked against the list just for these two; for other actions it may be any
    // text, and arguments leaves it out.
    if (request.action == Action::grant || request.action == Action::revoke) {
        if (!request.service || std::find(kKnownPrivacyServices.begin(), kKnownPrivacyServices.end(),
                                          *request.service) == kKnownPrivacyServices.end())
            return std::nullopt;
    }
    return request;
}

std::vector<std::string> AppActions::arguments(const Request& request, const std::string& udid,
                                               const std::string& identifier) {
    switch (request.action) {
        case Action::reopen: {
            std::vector<std::string> arguments{"launch", "--terminate-running-process", udid, identifier};
            // With language "es-MX" the launch ends in -AppleLanguages (es-MX) -AppleLocale es-MX.
            // These follow the identifier because simctl passes what comes after it to the app.
            if (request.language) {
                arguments.insert(arguments.end(), {"-AppleLanguages", "(" + *request.language + ")",
                                                   "-AppleLocale", *request.language});
            }
            return arguments;
        }
        case Action::close:
            return {"terminate", udid, identifier};
        case Action::resetPermissions:
            return {"privacy", udid, "reset", "all", identifier};
        case Action::grant:
            return {"privacy", udid, "grant", request.service.value_or(""), identifier};
        case Action::revoke:
            return {"privacy", udid, "revoke", request.service.value_or(""), identifier};
        case Action::uninstall:
            return {"uninstall", udid, identifier};
    }
    return {};
}

// simctl hands variables with the SIMCTL_CHILD_ prefix to the app it launches, without the prefix:
// time zone "Europe/Madrid" reaches the app as TZ=Europe/Madrid.
std::map<std::string, std::string> AppActions::environment(const Request& request) {
    if (request.action == Action::reopen && request.timeZone)
        return {{"SIMCTL_CHILD_TZ", *request.timeZone}};
    return {};
}

asio::awaitable<core::Status<AppActions::Error>> AppActions::act(
    std::shared_ptr<const AppRouteServices> services, simulators::Simulator simulator, Request request) {
    const auto& apps = services->apps;
    std::optional<OpenApp> target;
    if (request.action == Action::reopen) {
        auto chosen = [apps, udid = simulator.identifier] { return apps->chosenInstalled(udid); };
        target =
            co_await core::inBackground(apps->blocking(), std::move(chosen), core::BlockingPool::Lane::Tool);
        if (!target)
            co_return core::Failure(Error{Reason::noChosenApp, {}});
    } else {
        auto open = co_await apps->openApp(simulator);
        if (!open)
            co_return core::Failure(Error{Reason::noOpenApp, {}});
        target = std::move(open).value();
    }
    // Checked after the lookup, against the app found just now: the open app can have changed
    // since the caller made the request, and the action must not land on another one.
    if (request.identifier && *request.identifier != target->identifier)
        co_return core::Failure(Error{Reason::otherApp, target->name});
    auto run = [apps, arguments = arguments(request, simulator.identifier, target->identifier),
                environment = environment(request)] {
        return apps->simctl(arguments, std::nullopt, false, environment, 300);
    };
    const auto ran =
        co_await core::inBackground(apps->blocking(), std::move(run), core::BlockingPool::Lane::Action);
    const bool isDone = ran && ran->status == 0;
    // Done on failure too: a run that reports an error may still have ended the app, so what was
    // remembered as open can no longer be relied on.
    if (request.action == Action::reopen || request.action == Action::close ||
        request.action == Action::uninstall)
        apps->forgetOpen(simulator.identifier);
    const ActionFacts& action = facts(request.action);
    core::log(std::string(action.name) + (request.service ? " " + *request.service : std::string()) + " " +
              target->name + " on " + simulator.name + ": " + (isDone ? "done" : "failed"));
    if (isDone)
        co_return core::Done{};
    co_return core::Failure(Error{Reason::failed, target->name});
}

}  // namespace lumvane::apps
