#pragma once

#include <asio/awaitable.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "apps/FreshLookup.h"
#include "apps/OpenApps.h"
#include "base/Bytes.h"
#include "base/Result.h"
#include "simulators/Simulator.h"

namespace lumvane::apps {

// The environment of a holder's booted simulator (appearance, increased contrast, text size, a
// clean status bar, the simulated location) read and changed through the simulator tool's "ui",
// "status_bar" and "location", and addresses opened in it with "openurl". A reading of each
// simulator is kept for 15 s; the location is not read back from the simulator, so the last one
// set on it is remembered. Thread-safe; made once and shared.
class SimulatorEnvironment {
  public:
    static constexpr core::BootTime kReadingAge = std::chrono::seconds(15);
    static constexpr std::size_t kLongestAddress = 4096;

    // Why a change or an address is refused or failed.
    enum class Error {
        invalidSetting,  // a change with no valid setting
        invalidAddress,  // unreadable, or without a scheme
        addressTooLong,  // over 4096 characters before trimming
        changeFailed,    // the simulator tool failed to apply the setting
        openFailed,      // the simulator tool failed to open the address
    };

    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
        bool operator==(const Coordinate&) const = default;
    };

    // A reading, or the body of a change; absent fields are left out of the JSON.
    struct Settings {
        std::optional<std::string> appearance;
        std::optional<bool> increaseContrast;
        std::optional<std::string> textSize;
        std::optional<bool> cleanStatusBar;
        std::optional<Coordinate> location;

        bool operator==(const Settings&) const = default;
        // A JSON object of these keys (null counts as absent; a location needs both numbers);
        // none when the body is no object or a key holds another type.
        static std::optional<Settings> decode(const core::Bytes& body);
        nlohmann::ordered_json json() const;
    };

    // The one command a change applies: the tool's subcommand and what follows the simulator.
    struct Command {
        std::string subcommand;
        std::vector<std::string> arguments;
        bool operator==(const Command&) const = default;
    };

    // The twelve text sizes, smallest first.
    static const std::vector<std::string>& textSizes();

    // The command of the first valid setting of `change`, in the order appearance, contrast,
    // text size, status bar, location; none when no setting is valid.
    static std::optional<Command> commandFor(const Settings& change);

    // `value` as the shortest decimal text that reads back as the same double, with ".0" after a
    // whole number and in exponent form below 0.0001 in magnitude ("48.0", "2.3522", "5e-05").
    static std::string shortestNumber(double value);

    // The settings of the four readings' outputs (none for a command that failed) and the
    // remembered location.
    static Settings readingOf(const std::optional<std::string>& appearance,
                              const std::optional<std::string>& contrast,
                              const std::optional<std::string>& textSize,
                              const std::optional<std::string>& statusBar,
                              std::optional<Coordinate> location);

    // The change of a body and the command it applies, or invalidSetting when the body is no
    // change or holds no valid setting.
    struct Change {
        Settings settings;
        Command command;
    };
    static core::Result<Change, Error> changeOf(const core::Bytes& body);

    // The trimmed address of a body {"address": …}, or invalidAddress (unreadable or without a
    // scheme) or addressTooLong (over 4096 characters before trimming).
    static core::Result<std::string, Error> addressOf(const core::Bytes& body);

    SimulatorEnvironment(std::shared_ptr<OpenApps> apps, const core::Clock& clock);

    // The settings of simulator `udid`, through the 15 s reading.
    asio::awaitable<Settings> current(std::string udid) { return reading(std::move(udid), false); }
    // Applies `change` to `simulator`, logs it and gives the settings read afresh.
    asio::awaitable<core::Result<Settings, Error>> change(simulators::Simulator simulator, Change change);
    // Opens `address` in `simulator` and logs its scheme.
    asio::awaitable<core::Status<Error>> openAddress(simulators::Simulator simulator, std::string address);

    // Waits up to `limit` for the readings under way to end; false when some still run.
    bool joinLookups(std::chrono::milliseconds limit) { return readings_.join(limit); }

  private:
    asio::awaitable<Settings> reading(std::string udid, bool refresh);
    std::optional<Coordinate> rememberedLocation(const std::string& udid);

    const std::shared_ptr<OpenApps> apps_;
    FreshLookup<Settings> readings_;
    std::mutex mutex_;
    std::map<std::string, Coordinate> locations_;  // Guarded by mutex_.
};

}  // namespace lumvane::apps
