/*
 * Reads and changes the stored settings of one app in a simulator by running simctl, and through
 * it the `defaults` tool inside the simulator. Reading lists the app's domains, picks one, exports
 * it as a property list and turns that into JSON. Changing goes from a JSON body through
 * ChangeRequest, whose commandTail turns the typed text into arguments, to a domain that must be
 * in the same list. That list comes from a cache shared by both paths. The tool runs go to the
 * blocking pool, so the coroutines wait without holding their thread.
 */
#include "apps/AppDefaults.h"

#include <locale.h>
#include <plist/plist.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "apps/AppText.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "base/PlistBounds.h"
#include "exec/Background.h"
#include "texts/AppsTexts.h"
#include "texts/EnvironmentTexts.h"

namespace lumvane::apps {
namespace {

using PlistPointer = core::Owned<void, plist_free>;
// Seconds from 1970 to the property lists' epoch, 1 January 2001.
constexpr std::int64_t kPlistEpoch = 978'307'200;
// The largest export of one domain that is read.
constexpr std::size_t kLargestExport = 16 * 1'048'576;

std::string trimmed(std::string_view text, std::string_view space) {
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// The pieces of `text` between `separator`s, without empty ones.
std::vector<std::string> pieces(std::string_view text, char separator) {
    std::vector<std::string> found;
    // Each round moves one past a separator or past the end, so the loop stops at size + 1. "a,,b"
    // gives "a" from 0 to 1, an empty span at 2 that is skipped, and "b" from 3 to 4.
    for (std::size_t start = 0; start <= text.size();) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start)
            found.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// Uses ICU with the root locale, so that letters beyond ASCII are lowered too, "SÍ" to "sí", and
// the result does not depend on the locale of the process.
std::string lowerCased(const std::string& text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

// Whether `text` is a decimal integer that fits 64 bits, with an optional sign.
// "9223372036854775807" passes; one more overflows from_chars and is refused, and commandTail then
// writes it as a real.
bool isWholeNumber(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::int64_t value = 0;
    // from_chars takes a minus sign but no plus sign, so a leading plus is cut off first.
    const std::string_view signedDigits = text.front() == '+' ? std::string_view(text).substr(1) : text;
    const auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    return error == std::errc() && end == signedDigits.data() + signedDigits.size();
}

bool isFiniteReal(const std::string& text) {
    // The character filter shuts out forms that strtod would take, such as "inf", "nan",
    // hexadecimal and leading spaces.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    // strtod follows the decimal separator of the locale; a fixed C locale makes it the point
    // whatever the process has set. It is made once and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // The end test refuses leftovers, as in "1.2.3", and the finite test refuses overflow, as in
    // "1e999".
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// Whole seconds in UTC: 978307200 gives "2001-01-01T00:00:00Z".
std::string isoDate(std::int64_t secondsSince1970) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// JSON has fewer types than property lists, so dates, data and non-finite reals become text. The
// result is a full copy; `node` stays with the caller.
nlohmann::ordered_json jsonValue(plist_t node, core::Language language) {
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            nlohmann::ordered_json object = nlohmann::ordered_json::object();
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &key, &item);
                if (key == nullptr)
                    break;
                // The key is a copy that must be freed here, while `item` still belongs to the
                // dictionary and must not be.
                object[key] = jsonValue(item, language);
                std::free(key);
            }
            std::free(iterator);
            return object;
        }
        case PLIST_ARRAY: {
            nlohmann::ordered_json array = nlohmann::ordered_json::array();
            for (std::uint32_t index = 0; index < plist_array_get_size(node); ++index)
                array.push_back(jsonValue(plist_array_get_item(node, index), language));
            return array;
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Negative integers are kept in two's complement.
            return static_cast<std::int64_t>(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            if (std::isnan(value))
                return "nan";
            if (std::isinf(value))
                return value > 0 ? "inf" : "-inf";
            return value;
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            // Counted from 2001, and negative before it; the microseconds are dropped.
            plist_get_date_val(node, &seconds, &microseconds);
            return isoDate(kPlistEpoch + seconds);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            // Only the length is shown, so the copied bytes are released at once.
            std::free(bytes);
            // The phrase is asked for in Spanish or English; any other language gets English.
            const auto shownIn =
                language == core::Language::spanish ? core::Language::spanish : core::Language::english;
            return texts::server_msg_data_bytes(static_cast<std::int64_t>(length)).text(shownIn);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            char* text = nullptr;
            if (plist_get_node_type(node) == PLIST_STRING)
                plist_get_string_val(node, &text);
            else
                plist_get_key_val(node, &text);
            std::string value = text != nullptr ? text : "";
            std::free(text);
            return value;
        }
        case PLIST_UID: {
            std::uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return value;
        }
        default:
            return nullptr;
    }
}

}  // namespace

bool hasMoreCharacters(std::string_view text, std::size_t count) {
    return firstCharacters(text, count).size() < text.size();
}

std::optional<AppDefaults::ChangeRequest> AppDefaults::ChangeRequest::decode(const core::Bytes& body) {
    const auto object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    ChangeRequest request;
    bool isReadable = true;
    // Reads one text field and notes failure in isReadable, so that the fields can be read in a
    // row and judged once. A required field must be present and not null; an empty one passes
    // here, and problem refuses an empty key later.
    const auto text = [&](const char* key, bool required) -> std::optional<std::string> {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null()) {
            isReadable = isReadable && !required;
            return std::nullopt;
        }
        if (!found->is_string()) {
            isReadable = false;
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    request.identifier = text("identifier", true).value_or("");
    request.domain = text("domain", false);
    request.key = text("key", true).value_or("");
    request.value = text("value", false);
    request.kind = text("kind", false);
    if (const auto removes = object.find("removes"); removes != object.end() && !removes->is_null()) {
        if (!removes->is_boolean())
            return std::nullopt;
        request.removes = removes->get<bool>();
    }
    if (!isReadable)
        return std::nullopt;
    return request;
}

// Gives the verb, the key and then the typed value; change puts the domain name between verb and
// key. Removal comes first, so it ignores any value and kind. None means there is nothing valid to
// write: no value, or a number that does not parse.
std::optional<std::vector<std::string>> AppDefaults::ChangeRequest::commandTail() const {
    if (removes)
        return std::vector<std::string>{"delete", key};
    if (!value)
        return std::nullopt;
    if (kind == "bool") {
        // Text other than these five, an empty one included, is written as NO.
        const std::string lower = lowerCased(*value);
        const bool isYes =
            lower == "si" || lower == "sí" || lower == "true" || lower == "1" || lower == "yes";
        return std::vector<std::string>{"write", key, "-bool", isYes ? "YES" : "NO"};
    }
    if (kind == "number") {
        std::string number = *value;
        // A comma is taken as a decimal separator: "2,5" becomes "2.5" and is written with -float,
        // while "25" is whole and goes with -int.
        std::replace(number.begin(), number.end(), ',', '.');
        if (isWholeNumber(number))
            return std::vector<std::string>{"write", key, "-int", number};
        if (isFiniteReal(number))
            return std::vector<std::string>{"write", key, "-float", number};
        return std::nullopt;
    }
    // An absent or unknown kind is written as text.
    return std::vector<std::string>{"write", key, "-string", *value};
}

AppDefaults::AppDefaults(std::shared_ptr<OpenApps> apps, const core::Clock& clock)
    : apps_(std::move(apps)), domains_(kDomainsAge, clock) {}

// The app's own domain comes first, as read falls back on the front entry; other domains and then
// groups follow, each sorted. For "org.demo" with domains "org.zeta, org.demo, org.alpha" and the
// group "group.demo", the names are org.demo, org.alpha, org.zeta, group.demo. The first three use
// the container org.demo; a group is its own container.
std::vector<AppDefaults::Domain> AppDefaults::makeDomains(const std::string& identifier,
                                                          const std::optional<std::string>& domains,
                                                          const std::optional<std::string>& groups) {
    std::vector<Domain> listed{{identifier, identifier}};
    std::vector<std::string> others;
    for (const auto& piece : pieces(domains.value_or(""), ',')) {
        auto name = trimmed(piece, " \t");
        if (!name.empty() && name != identifier)
            others.push_back(std::move(name));
    }
    std::sort(others.begin(), others.end());
    for (auto& name : others)
        listed.push_back({std::move(name), identifier});
    std::vector<std::string> groupNames;
    for (const auto& line : pieces(groups.value_or(""), '\n')) {
        const auto fields = pieces(line, '\t');
        if (!fields.empty())
            groupNames.push_back(fields.front());
    }
    std::sort(groupNames.begin(), groupNames.end());
    for (auto& group : groupNames)
        listed.push_back({group, group});
    return listed;
}

std::optional<nlohmann::ordered_json> AppDefaults::domainJSON(const std::string& plist,
                                                              core::Language language) {
    // The app wrote these bytes: the parser, and jsonValue after it, would recurse once per level.
    if (plist.empty() || !core::isWithinPlistBounds(core::asBytes(plist), core::PlistBounds{kLargestExport}))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(plist.data(), static_cast<std::uint32_t>(plist.size()), &root);
    // The owner frees the whole tree on each way out, after jsonValue has copied what it needs.
    const PlistPointer owner(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    return jsonValue(root, language);
}

asio::awaitable<std::vector<AppDefaults::Domain>> AppDefaults::listDomains(std::string udid, OpenApp app,
                                                                           bool refresh) {
    auto lookup = [apps = apps_, udid,
                   identifier = app.identifier]() -> asio::awaitable<std::vector<Domain>> {
        const auto text = [apps](std::vector<std::string> arguments) {
            return [apps, arguments = std::move(arguments)]() -> std::optional<std::string> {
                const auto run = apps->simctl(arguments);
                // A failed command gives none, which makeDomains treats as an empty listing, so
                // the app's own domain is listed even if both fail.
                if (!run || run->status != 0)
                    return std::nullopt;
                return trimmed(run->output, " \t\r\n");
            };
        };
        auto domainsRun = text({"spawn", udid, "defaults", "-container", identifier, "domains"});
        auto groupsRun = text({"get_app_container", udid, identifier, "groups"});
        // Both commands run at the same time; each is awaited before the list is made.
        auto groupsLater = std::make_shared<std::optional<std::string>>();
        // The posted task shares ownership of the slot and the latch, so they last until both
        // sides are finished with them. The slot is read only after the latch opens, which puts
        // the write before the read.
        auto groupsDone = std::make_shared<core::AsyncLatch>();
        apps->blocking().post(
            [groupsRun = std::move(groupsRun), groupsLater, groupsDone] {
                *groupsLater = groupsRun();
                groupsDone->open();
            },
            core::BlockingPool::Lane::Tool);
        const auto domains = co_await core::inBackground(apps->blocking(), std::move(domainsRun),
                                                         core::BlockingPool::Lane::Tool);
        co_await groupsDone->wait();
        co_return makeDomains(identifier, domains, *groupsLater);
    };
    // The bundle path is part of the key, so an app installed again under another path does not
    // get the earlier list.
    co_return co_await domains_.value(udid + " " + app.bundlePath, refresh, std::move(lookup));
}

std::optional<AppDefaults::ChangeProblem> AppDefaults::ChangeRequest::problem() const {
    if (key.empty())
        return ChangeProblem::invalid;
    // Length is checked before commandTail, so that an overlong number is reported as too long
    // instead of invalid.
    if (hasMoreCharacters(key, kLongestKey) || hasMoreCharacters(value.value_or(""), kLongestValue))
        return ChangeProblem::tooLong;
    if (!commandTail())
        return ChangeProblem::invalid;
    return std::nullopt;
}

asio::awaitable<core::Result<AppDefaults::Read, AppDefaults::Error>> AppDefaults::read(
    std::string udid, OpenApp app, std::optional<std::string> asked, core::Language language) {
    Read read;
    read.domains = co_await listDomains(udid, app, false);
    read.chosen = read.domains.front();
    // A name that is not listed leaves the app's own domain chosen, and the result says which
    // domain was read.
    if (asked) {
        const auto named = std::find_if(read.domains.begin(), read.domains.end(),
                                        [&](const Domain& domain) { return domain.name == *asked; });
        if (named != read.domains.end())
            read.chosen = *named;
    }
    auto run = [apps = apps_, udid, chosen = read.chosen] {
        return apps->simctl(
            {"spawn", udid, "defaults", "-container", chosen.container, "export", chosen.name, "-"},
            std::nullopt, false, {}, 300);
    };
    const auto exported =
        co_await core::inBackground(apps_->blocking(), std::move(run), core::BlockingPool::Lane::Tool);
    auto values = exported && exported->status == 0 ? domainJSON(exported->output, language) : std::nullopt;
    if (!values)
        co_return core::Failure(Error::readFailed);
    read.values = std::move(*values);
    co_return read;
}

asio::awaitable<core::Status<AppDefaults::Error>> AppDefaults::change(std::string udid, OpenApp app,
                                                                      ChangeRequest change) {
    const auto tail = change.commandTail();
    if (!tail)
        co_return core::Failure(Error::unknownDomain);
    if (change.identifier != app.identifier)
        co_return core::Failure(Error::otherApp);
    const std::string name = change.domain.value_or(app.identifier);
    const auto findIn = [&name](const std::vector<Domain>& domains) -> std::optional<Domain> {
        const auto named = std::find_if(domains.begin(), domains.end(),
                                        [&](const Domain& domain) { return domain.name == name; });
        return named == domains.end() ? std::nullopt : std::optional(*named);
    };
    auto domain = findIn(co_await listDomains(udid, app, false));
    // The cached list may predate a domain the app has just created, so a miss is looked up once
    // more with a forced refresh before giving up.
    if (!domain)
        domain = findIn(co_await listDomains(udid, app, true));
    if (!domain)
        co_return core::Failure(Error::unknownDomain);
    // The verb goes before the domain and the rest of the tail after it: writing "volume" as the
    // number 3 ends in write, the domain, volume, -int, 3.
    std::vector<std::string> arguments{"spawn",           udid,          "defaults",  "-container",
                                       domain->container, tail->front(), domain->name};
    arguments.insert(arguments.end(), tail->begin() + 1, tail->end());
    auto run = [apps = apps_, arguments] { return apps->simctl(arguments, std::nullopt, true, {}, 300); };
    const auto ran =
        co_await core::inBackground(apps_->blocking(), std::move(run), core::BlockingPool::Lane::Action);
    const bool isDone = ran && ran->status == 0;
    // Names the key but not the value, which is the app's own data.
    core::log(std::string(change.removes ? "removed" : "wrote") + " the default " + change.key + " in " +
              domain->name + ": " + (isDone ? "done" : "failed"));
    if (!isDone)
        co_return core::Failure(change.removes ? Error::removeFailed : Error::writeFailed);
    co_return core::Done{};
}

asio::awaitable<core::Result<std::string, AppDefaults::Error>> AppDefaults::container(std::string udid,
                                                                                      OpenApp app) {
    auto run = [apps = apps_, udid = std::move(udid), identifier = app.identifier] {
        return apps->simctl({"get_app_container", udid, identifier, "data"});
    };
    const auto ran =
        co_await core::inBackground(apps_->blocking(), std::move(run), core::BlockingPool::Lane::Tool);
    // A failed run and blank output both end up as an empty path, so one check covers them.
    std::string path = ran && ran->status == 0 ? trimmed(ran->output, " \t\r\n") : "";
    if (path.empty())
        co_return core::Failure(Error::noContainer);
    co_return path;
}

}  // namespace lumvane::apps
