#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::input {

// Which app owns a process of a simulator, remembered per simulator: at most 64 process ids each
// (the 65th empties the simulator's map first); a process found to own no app is remembered as
// none. Thread-safe; the lock is never held while the simulator is listed.
class AppIdentifiers {
  public:
    // An app running in a simulator: its process (none when not known) and its identifier.
    struct Running {
        std::optional<std::int32_t> processID;
        std::string identifier;
    };
    // The simulator's running apps; none when the listing failed. Blocking.
    using Listing = std::function<std::optional<std::vector<Running>>(const std::string& udid)>;

    explicit AppIdentifiers(Listing listing) : listing_(std::move(listing)) {}

    // The identifier of the app whose process is `processID`, or none. Lists the simulator only
    // when the process is not remembered; a failed listing gives none and is not remembered.
    // Blocking.
    std::optional<std::string> identifier(std::int32_t processID, const std::string& udid);

  private:
    static constexpr std::size_t kMaximumPerSimulator = 64;

    const Listing listing_;
    std::mutex mutex_;
    // Guarded by mutex_.
    std::map<std::string, std::map<std::int32_t, std::optional<std::string>>> known_;
};

}  // namespace lumvane::input
