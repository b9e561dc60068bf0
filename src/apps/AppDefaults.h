#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "apps/FreshLookup.h"
#include "apps/OpenApps.h"
#include "base/Base64.h"
#include "base/Result.h"
#include "texts/Texts.h"

namespace lumvane::apps {

// The saved settings (user defaults) of the open app of a holder's simulator: reading a domain,
// writing or removing one key, and, for the Mac's own agents, the app's data folder. The work is
// done by the simulator's own "defaults" command and "get_app_container". The domain listing of
// each simulator and app bundle is kept for 60 s. Thread-safe; made once and shared.
class AppDefaults {
  public:
    static constexpr std::size_t kLongestKey = 200;
    static constexpr std::size_t kLongestValue = 4000;
    static constexpr core::BootTime kDomainsAge = std::chrono::seconds(60);

    // One defaults domain: its name and the "-container" it is reached through.
    struct Domain {
        std::string name;
        std::string container;
        bool operator==(const Domain&) const = default;
    };

    // Why a change is refused before anything runs: a body that is no change, or a key or value
    // over its length.
    enum class ChangeProblem { invalid, tooLong };

    // Why a read, a change or the data folder failed.
    enum class Error {
        readFailed,     // the domain could not be exported or read
        otherApp,       // the change names another app than the open one
        unknownDomain,  // the change names a domain the app does not have
        writeFailed,
        removeFailed,
        noContainer,  // the app has no data folder
    };

    // One domain read: the app's domains, the one read and its values as JSON.
    struct Read {
        std::vector<Domain> domains;
        Domain chosen;
        nlohmann::ordered_json values;
    };

    // A change of one key.
    struct ChangeRequest {
        std::string identifier;
        std::optional<std::string> domain;
        std::string key;
        std::optional<std::string> value;
        std::optional<std::string> kind;
        bool removes = false;

        // The request of a JSON object with these keys (null counts as absent); none when the body
        // is no object or a key holds another type.
        static std::optional<ChangeRequest> decode(const core::Bytes& body);
        // The "defaults" arguments after the domain's container: "delete" <key>, or "write" <key>
        // and the typed value; none when the change is not allowed (no value, a number that does
        // not read as one).
        std::optional<std::vector<std::string>> commandTail() const;
        // Why the change is refused before anything runs; none when it may run.
        std::optional<ChangeProblem> problem() const;
    };

    AppDefaults(std::shared_ptr<OpenApps> apps, const core::Clock& clock);

    // The domains of app `identifier`: its own first, then the other domains its container
    // lists, sorted, then its groups, sorted; from the outputs of "defaults domains" and of
    // "get_app_container … groups" (none when a command failed).
    static std::vector<Domain> makeDomains(const std::string& identifier,
                                           const std::optional<std::string>& domains,
                                           const std::optional<std::string>& groups);
    // The domain's property list (XML or binary) as JSON: dates as ISO 8601 texts in UTC, data
    // as its byte count in words of `language`, infinite and undefined reals as text; none when it
    // is no dictionary, or is over 16 MiB or nests deeper than the property-list bounds allow.
    static std::optional<nlohmann::ordered_json> domainJSON(const std::string& plist,
                                                            core::Language language);

    // Reads the domain `asked` of `app`, open on simulator `udid` (its own domain when it has no
    // such domain), with data sizes in words of `language`.
    asio::awaitable<core::Result<Read, Error>> read(std::string udid, OpenApp app,
                                                    std::optional<std::string> asked,
                                                    core::Language language);
    // Writes or removes the key of `change` in a domain of `app`, open on simulator `udid`, and logs
    // the outcome.
    asio::awaitable<core::Status<Error>> change(std::string udid, OpenApp app, ChangeRequest change);
    // The path of the data folder of `app`, open on simulator `udid`.
    asio::awaitable<core::Result<std::string, Error>> container(std::string udid, OpenApp app);

    // Waits up to `limit` for the lookups under way to end; false when some still run.
    bool joinLookups(std::chrono::milliseconds limit) { return domains_.join(limit); }

  private:
    asio::awaitable<std::vector<Domain>> listDomains(std::string udid, OpenApp app, bool refresh);

    const std::shared_ptr<OpenApps> apps_;
    FreshLookup<std::vector<Domain>> domains_;
};

// Whether UTF-8 `text` has more than `count` user-perceived characters.
bool hasMoreCharacters(std::string_view text, std::size_t count);

}  // namespace lumvane::apps
