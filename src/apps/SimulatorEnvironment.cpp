/*
 * Reads and changes a simulator's appearance, contrast, text size, status bar and location, and
 * opens addresses on it, all through the simulator tool. A request body is checked first, then the
 * holder's booted simulator is looked up, and the command runs in the blocking pool's tool lane. A
 * change picks one command, and after it succeeds the settings are read afresh for the reply. The
 * location is not read from the tool: it is the last one set here, kept per simulator under
 * mutex_.
 */
#include "apps/SimulatorEnvironment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "apps/AppDefaults.h"
#include "base/Log.h"
#include "exec/Background.h"
#include "http/ReplyJSON.h"
#include "texts/EnvironmentTexts.h"

namespace lumvane::apps {
namespace {

// Used both for trimming and for counting lines in readingOf, so the two agree on what is blank.
constexpr std::string_view kSpace = " \t\r\n\v\f";

// " dark\n" gives "dark". Text of white space alone must return early, because substr would throw
// on a start of npos.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// "override" and the eighteen arguments after it; the operator name is an empty argument.
std::vector<std::string> statusBarOverride() {
    return {"override", "--time",         "9:41", "--dataNetwork",  "wifi",        "--wifiMode",
            "active",   "--wifiBars",     "3",    "--cellularMode", "active",      "--cellularBars",
            "4",        "--operatorName", "",     "--batteryState", "discharging", "--batteryLevel",
            "100"};
}

// The first character must be a letter, so "x-app2" is accepted and "2app" is not. The ranges are
// spelled out to keep the test independent of the locale.
bool isSchemeCharacter(char c, bool isFirst) {
    const bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (isFirst)
        return isLetter;
    return isLetter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

http::RefusalReply environmentRefusal(http::HTTPStatus status, http::WebText message) {
    return http::RefusalReply{status, std::move(message), {}};
}

}  // namespace

// Serves to check both a requested size and a reported one. "increment" and "decrement" are
// missing on purpose: they are steps a change may ask for, not sizes a simulator can be at, and
// commandFor accepts them separately.
const std::vector<std::string>& SimulatorEnvironment::textSizes() {
    static const std::vector<std::string> sizes{"extra-small",
                                                "small",
                                                "medium",
                                                "large",
                                                "extra-large",
                                                "extra-extra-large",
                                                "extra-extra-extra-large",
                                                "accessibility-medium",
                                                "accessibility-large",
                                                "accessibility-extra-large",
                                                "accessibility-extra-extra-large",
                                                "accessibility-extra-extra-extra-large"};
    return sizes;
}

std::optional<SimulatorEnvironment::Settings> SimulatorEnvironment::Settings::decode(
    const core::Bytes& body) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next test like a bare number or a list.
    const auto object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    Settings settings;
    // A field set to null counts as absent, so it neither sets anything nor makes the body
    // invalid.
    const auto present = [&](const char* key) -> const nlohmann::json* {
        const auto found = object.find(key);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    };
    // Takes the field when it has the type of `into`; false when it has another.
    const auto take = [&]<typename T>(const char* key, std::optional<T>& into) {
        const auto* value = present(key);
        if (!value)
            return true;
        // Only bool and string fields pass through here; another type of T would be tested as a
        // string.
        if (std::is_same_v<T, bool> ? !value->is_boolean() : !value->is_string())
            return false;
        into = value->get<T>();
        return true;
    };
    // One field of the wrong type rejects the whole body: {"increaseContrast": 1} gives none even
    // if the other fields are right. Unknown fields are ignored, and an empty object decodes to
    // settings with nothing set, for which commandFor then finds no command.
    if (!take("appearance", settings.appearance) || !take("increaseContrast", settings.increaseContrast) ||
        !take("textSize", settings.textSize) || !take("cleanStatusBar", settings.cleanStatusBar))
        return std::nullopt;
    // Both numbers are required, and whole ones such as 48 are accepted. Their range is not
    // checked here but in commandFor.
    if (const auto* value = present("location")) {
        if (!value->is_object())
            return std::nullopt;
        const auto latitude = value->find("latitude");
        const auto longitude = value->find("longitude");
        if (latitude == value->end() || longitude == value->end() || !latitude->is_number() ||
            !longitude->is_number())
            return std::nullopt;
        settings.location = Coordinate{latitude->get<double>(), longitude->get<double>()};
    }
    return settings;
}

// Settings that are not known are left out rather than written as null, and the ordered object
// keeps the fields in the order they are added.
nlohmann::ordered_json SimulatorEnvironment::Settings::json() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (appearance)
        json["appearance"] = *appearance;
    if (increaseContrast)
        json["increaseContrast"] = *increaseContrast;
    if (textSize)
        json["textSize"] = *textSize;
    if (cleanStatusBar)
        json["cleanStatusBar"] = *cleanStatusBar;
    if (location)
        json["location"] = {{"latitude", location->latitude}, {"longitude", location->longitude}};
    return json;
}

// The first usable setting wins and the rest are ignored: a body with appearance "dark" and a text
// size changes only the appearance. An unknown appearance or text size does not end the search but
// falls through to the next setting.
std::optional<SimulatorEnvironment::Command> SimulatorEnvironment::commandFor(const Settings& change) {
    if (change.appearance && (*change.appearance == "light" || *change.appearance == "dark"))
        return Command{"ui", {"appearance", *change.appearance}};
    if (change.increaseContrast)
        return Command{"ui", {"increase_contrast", *change.increaseContrast ? "enabled" : "disabled"}};
    if (change.textSize) {
        const auto& sizes = textSizes();
        if (std::find(sizes.begin(), sizes.end(), *change.textSize) != sizes.end() ||
            *change.textSize == "increment" || *change.textSize == "decrement")
            return Command{"ui", {"content_size", *change.textSize}};
    }
    if (change.cleanStatusBar) {
        if (*change.cleanStatusBar)
            return Command{"status_bar", statusBarOverride()};
        return Command{"status_bar", {"clear"}};
    }
    // The limits themselves are allowed, so latitude 90 and longitude -180 pass, while latitude
    // 90.5 leads to no command and a refused request.
    if (change.location && std::abs(change.location->latitude) <= 90 &&
        std::abs(change.location->longitude) <= 180) {
        return Command{"location",
                       {"set", shortestNumber(change.location->latitude) + "," +
                                   shortestNumber(change.location->longitude)}};
    }
    return std::nullopt;
}

// Writes the fewest digits that read back as the same value, with a point or an exponent: 48 gives
// "48.0", 0.5 gives "0.5", 0 gives "0.0" and 0.00005 gives "5e-05".
std::string SimulatorEnvironment::shortestNumber(double value) {
    // Ample for coordinates: values up to 180 with at most 17 significant digits stay well below
    // 64 characters, since the tiny ones switch to an exponent. A caller with much larger values
    // would need more room, as the fixed form writes out every digit.
    char text[64];
    const bool isTiny = value != 0 && std::abs(value) < 1e-4;
    const auto written = std::to_chars(text, text + sizeof text, value,
                                       isTiny ? std::chars_format::scientific : std::chars_format::fixed);
    std::string number(text, written.ptr);
    if (!isTiny && number.find('.') == std::string::npos)
        number += ".0";
    return number;
}

// Takes each output only when it is a known word; anything else, or a command that failed, leaves
// that setting unset, and json() then omits it.
SimulatorEnvironment::Settings SimulatorEnvironment::readingOf(const std::optional<std::string>& appearance,
                                                               const std::optional<std::string>& contrast,
                                                               const std::optional<std::string>& textSize,
                                                               const std::optional<std::string>& statusBar,
                                                               std::optional<Coordinate> location) {
    Settings settings;
    if (appearance == "light" || appearance == "dark")
        settings.appearance = appearance;
    if (contrast == "enabled" || contrast == "disabled")
        settings.increaseContrast = contrast == "enabled";
    const auto& sizes = textSizes();
    if (textSize && std::find(sizes.begin(), sizes.end(), *textSize) != sizes.end())
        settings.textSize = textSize;
    // No output leaves the setting unknown, which differs from false: output with two lines or
    // fewer means that the status bar is not overridden.
    if (statusBar) {
        int lines = 0;
        std::size_t start = 0;
        // The last line needs no newline: the end is then the text's size, and the next start lies
        // one past it, which ends the loop. Empty text is looked at once, as one blank line.
        while (start <= statusBar->size()) {
            const auto end = std::min(statusBar->find('\n', start), statusBar->size());
            const std::string_view line(statusBar->data() + start, end - start);
            if (line.find_first_not_of(kSpace) != std::string_view::npos)
                ++lines;
            start = end + 1;
        }
        // Blank lines do not count, so "a\nb\n\n" has two lines and gives false, while "a\nb\n\nc"
        // has three and gives true.
        settings.cleanStatusBar = lines > 2;
    }
    settings.location = location;
    return settings;
}

// Gives the trimmed address, or the refusal to send back. Only the form is checked; whether the
// simulator can open the address shows when the tool runs.
core::Result<std::string, http::RefusalReply> SimulatorEnvironment::addressOf(const core::Bytes& body) {
    const auto invalid = environmentRefusal(http::HTTPStatus::badRequest,
                                            http::WebText::key("server_msg_that_address_not_valid"));
    const auto object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!object.is_object())
        return core::Failure(invalid);
    const auto given = object.find("address");
    if (given == object.end() || !given->is_string())
        return core::Failure(invalid);
    const auto& text = given->get_ref<const std::string&>();
    // Measured before trimming, so white space around the address counts towards the limit.
    if (hasMoreCharacters(text, kLongestAddress))
        return core::Failure(environmentRefusal(http::HTTPStatus::contentTooLarge,
                                                http::WebText::key("server_msg_address_too_long")));
    std::string address = trimmed(text);
    // A URL: a scheme, ":", and no white space or control character anywhere.
    const auto colon = address.find(':');
    // The part before the first colon is the scheme and may not be empty: "tel:123" goes on with
    // "tel", while "abc" and ":abc" are refused.
    if (colon == std::string::npos || colon == 0)
        return core::Failure(invalid);
    for (std::size_t at = 0; at < colon; ++at) {
        if (!isSchemeCharacter(address[at], at == 0))
            return core::Failure(invalid);
    }
    // The cast matters where char is signed: bytes from 0x80 up would be negative, fall below 0x20
    // and make every address with non-ASCII letters invalid.
    if (std::any_of(address.begin(), address.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return core::Failure(invalid);
    return address;
}

SimulatorEnvironment::SimulatorEnvironment(std::shared_ptr<OpenApps> apps, const core::Clock& clock)
    : apps_(std::move(apps)), readings_(kReadingAge, clock) {}

// Returns a copy, so the caller holds no reference into the map once the lock is released. None
// until a location has been set here.
std::optional<SimulatorEnvironment::Coordinate> SimulatorEnvironment::rememberedLocation(
    const std::string& udid) {
    std::scoped_lock lock(mutex_);
    const auto found = locations_.find(udid);
    return found == locations_.end() ? std::nullopt : std::optional(found->second);
}

asio::awaitable<SimulatorEnvironment::Settings> SimulatorEnvironment::reading(std::string udid,
                                                                              bool refresh) {
    // The lookup is handed over as a function and reads everything anew when it is run; it uses
    // this object, which must stay alive until then.
    auto lookup = [this, udid]() -> asio::awaitable<Settings> {
        // The four commands run at the same time; all are awaited.
        struct Outputs {
            std::optional<std::string> values[4];
            core::AsyncLatch done[4];
        };
        // Shared between this coroutine and the four jobs, so that a job still running after the
        // coroutine is gone writes into memory that exists.
        auto outputs = std::make_shared<Outputs>();
        const std::vector<std::string> commands[4] = {{"ui", udid, "appearance"},
                                                      {"ui", udid, "increase_contrast"},
                                                      {"ui", udid, "content_size"},
                                                      {"status_bar", udid, "list"}};
        for (int index = 0; index < 4; ++index) {
            apps_->blocking().post(
                [apps = apps_, outputs, index, arguments = commands[index]] {
                    const auto run = apps->simctl(arguments);
                    // A command that could not run or ended with an error leaves its value empty,
                    // and the other three readings still count.
                    if (run && run->status == 0)
                        outputs->values[index] = trimmed(run->output);
                    // Opened last and also after a failure: the value must be in place before the
                    // waiter goes on, and a latch left closed would hold the reading up for good.
                    outputs->done[index].open();
                },
                core::BlockingPool::Lane::Tool);
        }
        // The order of waiting does not matter, since the jobs were all posted before; the wait
        // lasts as long as the slowest one.
        for (auto& done : outputs->done)
            co_await done.wait();
        co_return readingOf(outputs->values[0], outputs->values[1], outputs->values[2], outputs->values[3],
                            rememberedLocation(udid));
    };
    co_return co_await readings_.value(udid, refresh, std::move(lookup));
}

server::RouteResult SimulatorEnvironment::serveCurrent(
    const std::shared_ptr<const AppRouteServices>& services, const server::PageRequest& request,
    const server::ClientConnection& connection) {
    // Everything the coroutine needs is passed as a parameter and not captured: parameters live in
    // its frame, whereas captures would vanish with the lambda when this function returns. The
    // plain self pointer requires this object to outlive the request.
    auto task = [](SimulatorEnvironment* self, std::shared_ptr<const AppRouteServices> services,
                   access::VideoHolder holder, server::ReplyTerms terms) -> asio::awaitable<server::Answer> {
        const auto simulator = co_await holderBootedSimulator(services->feeds, std::move(holder));
        if (!simulator)
            co_return terms.refusal(http::RefusalReply::noSimulator());
        // Asks for no refresh, so this may be answered from the readings kept by readings_;
        // serveChange does ask for one.
        const auto settings = co_await self->reading(simulator->identifier, false);
        co_return terms.json(http::encodeReplyJSON(settings.json()));
    };
    return task(this, services, holderOf(request), server::ReplyTerms(connection));
}

server::RouteResult SimulatorEnvironment::serveChange(const std::shared_ptr<const AppRouteServices>& services,
                                                      const server::PageRequest& request,
                                                      const server::ClientConnection& connection) {
    // Decoding and choosing the command come before any waiting, so an unusable body is refused
    // without looking up a simulator.
    const auto change = Settings::decode(request.body);
    auto command = change ? commandFor(*change) : std::nullopt;
    if (!command) {
        return server::refusalFor(connection,
                                  environmentRefusal(http::HTTPStatus::badRequest,
                                                     http::WebText::key("server_msg_invalid_setting")));
    }
    auto task = [](SimulatorEnvironment* self, std::shared_ptr<const AppRouteServices> services,
                   access::VideoHolder holder, server::ReplyTerms terms, Settings change,
                   Command command) -> asio::awaitable<server::Answer> {
        const auto simulator = co_await holderBootedSimulator(services->feeds, std::move(holder));
        if (!simulator)
            co_return terms.refusal(http::RefusalReply::noSimulator());
        // The simulator's identifier goes between the subcommand and its arguments: "ui", the
        // identifier, "appearance", "dark".
        std::vector<std::string> arguments{command.subcommand, simulator->identifier};
        arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
        auto run = [apps = services->apps, arguments] { return apps->simctl(arguments); };
        const auto ran = co_await core::inBackground(services->apps->blocking(), std::move(run),
                                                     core::BlockingPool::Lane::Tool);
        // A failed command ends here, so neither the remembered location nor the log records a
        // change that did not happen.
        if (!ran || ran->status != 0) {
            co_return terms.refusal(
                environmentRefusal(http::HTTPStatus::internalServerError,
                                   texts::server_msg_setting_could_not_be(simulator->name)));
        }
        // Only a location that was set is remembered: a change applies one setting alone.
        if (command.subcommand == "location" && change.location) {
            // The lock ends with this block, before the reading below is awaited:
            // rememberedLocation takes the same mutex, which must not be held at that point.
            std::scoped_lock lock(self->mutex_);
            self->locations_[simulator->identifier] = *change.location;
        }
        std::string line = command.subcommand;
        for (const auto& argument : command.arguments)
            line += " " + argument;
        core::log(line + " on " + simulator->name);
        // The refresh makes the reply show the state after the change. It has to follow the
        // storing of the location, which the reading takes from the map.
        const auto settings = co_await self->reading(simulator->identifier, true);
        co_return terms.json(http::encodeReplyJSON(settings.json()));
    };
    return task(this, services, holderOf(request), server::ReplyTerms(connection), *change,
                std::move(*command));
}

server::RouteResult SimulatorEnvironment::serveOpenAddress(
    const std::shared_ptr<const AppRouteServices>& services, const server::PageRequest& request,
    const server::ClientConnection& connection) {
    // Checked before the coroutine starts, so a bad address is refused at once and the task can
    // rely on a trimmed address that contains a colon.
    auto address = addressOf(request.body);
    if (!address)
        return server::refusalFor(connection, address.error());
    auto task = [](std::shared_ptr<const AppRouteServices> services, access::VideoHolder holder,
                   server::ReplyTerms terms, std::string address) -> asio::awaitable<server::Answer> {
        const auto simulator = co_await holderBootedSimulator(services->feeds, std::move(holder));
        if (!simulator)
            co_return terms.refusal(http::RefusalReply::noSimulator());
        // The job owns copies of what it uses, and the address goes to the tool as one argument of
        // its own.
        auto run = [apps = services->apps, udid = simulator->identifier, address] {
            return apps->simctl({"openurl", udid, address});
        };
        const auto ran = co_await core::inBackground(services->apps->blocking(), std::move(run),
                                                     core::BlockingPool::Lane::Tool);
        if (!ran || ran->status != 0) {
            co_return terms.refusal(
                environmentRefusal(http::HTTPStatus::internalServerError,
                                   texts::server_msg_could_not_open_that(simulator->name)));
        }
        // Logs only the scheme, "tel" for "tel:123", and keeps the rest of the address out of the
        // log.
        core::log("opened a " + address.substr(0, address.find(':')) + " address on " + simulator->name);
        co_return doneReply(terms);
    };
    return task(services, holderOf(request), server::ReplyTerms(connection), std::move(*address));
}

}  // namespace lumvane::apps
