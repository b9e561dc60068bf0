#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <map>
#include <mutex>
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
#include "simulators/Xcode.h"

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

// Lists the machine's simulators through the simulator tool of the selected Xcode, with their
// families, systems and screen sizes, in the one list order. Keeps the last DeviceSet and the
// screen cache of device types, each behind its own lock held only to read or write it. The
// application object owns the one its services share; tests make their own. Thread-safe.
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

    // `xcode` is borrowed and must outlive the catalog.
    explicit SimulatorCatalog(XcodeLookup& xcode);
    SimulatorCatalog(const SimulatorCatalog&) = delete;
    SimulatorCatalog& operator=(const SimulatorCatalog&) = delete;

    // Runs "simctl list --json" on the tool lane of `blocking` (10 s at most) and builds the
    // sorted list. Records the DeviceSet and fills the screen cache; a failure leaves the
    // DeviceSet as it was. `blocking` is borrowed for the call; the catalog must outlive it.
    asio::awaitable<Listed> list(core::BlockingPool& blocking);
    // The same, blocking the calling thread.
    Listed listBlocking();

    // Decodes the tool's output strictly: a missing required key or a value of another type fails
    // the whole listing (an explicit null counts as absent for the optional keys).
    static core::Result<Listing, CatalogError> decode(std::string_view json);

    // The sorted simulators of a decoded listing; records the DeviceSet first. Reads a device
    // type's capabilities file once per catalog.
    Simulators simulators(const Listing& listing);

    // The screen of a device type from the bytes of its capabilities property list (nothing when
    // there is no file); malformed data gives the family's default scale and no points.
    static ScreenOfType screenOfType(const std::optional<std::string>& capabilities, SimulatorFamily family);

    // The DeviceSet of the last successful listing; nothing before the first.
    std::optional<DeviceSet> deviceSet() const;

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

  private:
    // The screen of a listed device type, from the cache or read once from its capabilities file.
    ScreenOfType screenOfTypeCached(const SimulatorType& type, SimulatorFamily family);

    XcodeLookup& xcode_;
    mutable std::mutex deviceSetMutex_;
    std::optional<DeviceSet> lastDeviceSet_;  // Guarded by deviceSetMutex_.
    std::mutex screenCacheMutex_;
    std::map<std::string, ScreenOfType> screenCache_;  // Guarded by screenCacheMutex_.
};

}  // namespace lumvane::simulators
