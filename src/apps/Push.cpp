/*
 * Turns the body of a push request into notification JSON and hands it to the simulator tool.
 * makePushPayload checks the body and builds the text without side effects; push then looks up the
 * simulator's open app, runs the tool on the blocking pool and sorts the result into done or one
 * of three reasons. push does not check the payload itself, so its caller is expected to pass what
 * makePushPayload returned.
 */
#include "apps/Push.h"

#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "exec/Background.h"

namespace lumvane::apps {
namespace {

// The string at `key` without white space and line breaks at either end; empty otherwise.
std::string readPushField(const nlohmann::ordered_json& body, const char* key) {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return {};
    const auto& text = found->get_ref<const std::string&>();
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos)
        return {};
    // For " Hi\n" the first kept character is at 1 and the last at 2, so 2 - 1 + 1 = 2 characters
    // are taken.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string> makePushPayload(const core::Bytes& body) {
    // With exceptions off, malformed JSON gives a discarded value, which fails the same object
    // check as a bare array or number.
    const auto object = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    nlohmann::ordered_json payload;
    if (const auto given = object.find("payload"); given != object.end() && given->is_object()) {
        // A "payload" object without an "aps" object is refused; it does not fall back to "title"
        // and "body".
        const auto aps = given->find("aps");
        if (aps == given->end() || !aps->is_object())
            return std::nullopt;
        payload = *given;
    } else {
        nlohmann::ordered_json alert = nlohmann::ordered_json::object();
        if (auto title = readPushField(object, "title"); !title.empty())
            alert["title"] = std::move(title);
        if (auto text = readPushField(object, "body"); !text.empty())
            alert["body"] = std::move(text);
        if (alert.empty())
            return std::nullopt;
        payload = nlohmann::ordered_json{{"aps", {{"alert", std::move(alert)}, {"sound", "default"}}}};
    }
    try {
        auto written = payload.dump();
        // The limit counts bytes, not characters: 4096 passes, 4097 does not.
        if (written.size() > kLargestPushPayload)
            return std::nullopt;
        return written;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

asio::awaitable<core::Status<PushError>> push(std::shared_ptr<const AppRouteServices> services,
                                              simulators::Simulator simulator, std::string payload) {
    const auto app = co_await services->apps->openApp(simulator);
    if (!app)
        co_return core::Failure(PushError{PushError::Reason::noOpenApp, {}});
    // The payload is copied into the task because its size is still logged after the run.
    auto run = [apps = services->apps, udid = simulator.identifier, identifier = app->identifier, payload] {
        return apps->simctl({"push", udid, identifier, "-"}, payload, true);
    };
    const auto pushed = co_await core::inBackground(services->apps->blocking(), std::move(run),
                                                    core::BlockingPool::Lane::Tool);
    const bool isDone = pushed && pushed->status == 0;
    core::log("push to " + app->name + " on " + simulator.name + ", " + std::to_string(payload.size()) +
              " bytes: " + (isDone ? "done" : "failed"));
    if (isDone)
        co_return core::Done{};
    // A missing result or other tool output falls through to refused.
    if (pushed && pushed->output.find("not authorized") != std::string::npos)
        co_return core::Failure(PushError{PushError::Reason::notAuthorized, app->name});
    co_return core::Failure(PushError{PushError::Reason::refused, app->name});
}

}  // namespace lumvane::apps
