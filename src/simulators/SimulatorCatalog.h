#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/Installed.h"
#include "base/Result.h"
#include "exec/BlockingPool.h"
#include "simulators/Simulator.h"

namespace lumvane::simulators {

// Why a listing failed.
struct CatalogError {
    enum class Kind {
        commandFailed,   // the simulator tool did not start, was killed at its time-out or did not end with 0
        invalidListing,  // its output is not a listing
    };
    Kind kind = Kind::commandFailed;
    std::string detail;  // what the decoder found wrong; empty for commandFailed

    // For log lines.
    std::string describe() const;
};

// The identifiers of every device of the last successful listing, whatever its family or state.
struct DeviceSet {
    std::set<std::string> identifiers;
    core::WallTime listedAt;
};

// Lists the machine's simulators through the simulator tool, with their families, systems and
// screen sizes, in the one list order. Stateless apart from three process-wide values, each behind
// its own lock held only to copy it: the last DeviceSet, the screen cache of device types and the
// installed listing function. Thread-safe.
class SimulatorCatalog {
  public:
    struct SimulatorType {
        std::string identifier;
        std::optional<std::string> productFamily;
        std::optional<std::string> bundlePath;
    };
    struct Runtime {
        std::string identifier;
        std::string name;
    };
    struct ListedSimulator {
        std::string udid;
        std::string name;
        std::string state;
        bool isAvailable = false;
        std::optional<std::string> deviceTypeIdentifier;
    };
    // The tool's listing as decoded; other keys of its output are ignored.
    struct Listing {
        std::vector<SimulatorType> devicetypes;
        std::vector<Runtime> runtimes;
        std::vector<std::pair<std::string, std::vector<ListedSimulator>>> devices;  // by runtime identifier
    };
    struct ScreenOfType {
        double pointScale = 3.0;
        std::optional<Size> points;
        bool operator==(const ScreenOfType&) const = default;
    };
    using Simulators = std::vector<Simulator>;
    using Listed = core::Result<Simulators, CatalogError>;
    // The listing function that the start-up installs.
    using Lister = std::function<asio::awaitable<Listed>()>;

    // Runs "simctl list --json" on the tool lane of `blocking` (10 s at most) and builds the
    // sorted list. Records the DeviceSet and fills the screen cache; a failure leaves the
    // DeviceSet as it was. `blocking` is borrowed for the call.
    static asio::awaitable<Listed> list(core::BlockingPool& blocking);
    // The same, blocking the calling thread.
    static Listed listBlocking();

    // Decodes the tool's output strictly: a missing required key or a value of another type fails
    // the whole listing (an explicit null counts as absent for the optional keys).
    static core::Result<Listing, CatalogError> decode(std::string_view json);

    // The sorted simulators of a decoded listing; records the DeviceSet first. Reads a device
    // type's capabilities file once per process.
    static Simulators simulators(const Listing& listing);

    // The screen of a device type from the bytes of its capabilities property list (nothing when
    // there is no file); malformed data gives the family's default scale and no points.
    static ScreenOfType screenOfType(const std::optional<std::string>& capabilities, SimulatorFamily family);

    // The DeviceSet of the last successful listing; nothing before the first.
    static std::optional<DeviceSet> deviceSet();

    // The listing function the start-up installs; the application object owns the one its
    // services share. Thread-safe; the lock is held only to copy the function in or out.
    class InstalledLister {
      public:
        // Replaces the listing function; none removes it.
        void install(Lister lister);
        // Awaits the installed listing function; nothing when none is installed.
        asio::awaitable<std::optional<Listed>> list();

      private:
        core::Installed<Lister> lister_;
    };

    static void clearScreenCacheForTest();
};

}  // namespace lumvane::simulators
