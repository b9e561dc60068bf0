/*
 * Answers from the remembered map when it can; otherwise lists the simulator and stores the result
 * under a second lock, so two threads that miss together may both list it.
 */
#include "input/AppIdentifiers.h"

namespace lumvane::input {

std::optional<std::string> AppIdentifiers::identifier(std::int32_t processID, const std::string& udid) {
    {
        std::scoped_lock lock(mutex_);
        if (const auto simulator = known_.find(udid); simulator != known_.end()) {
            // The remembered value may itself be none, which is returned without listing again.
            if (const auto entry = simulator->second.find(processID); entry != simulator->second.end())
                return entry->second;
        }
    }
    const auto running = listing_ ? listing_(udid) : std::nullopt;
    if (!running)
        return std::nullopt;
    std::optional<std::string> found;
    for (const Running& app : *running) {
        if (app.processID && *app.processID == processID) {
            found = app.identifier;
            break;
        }
    }
    std::scoped_lock lock(mutex_);
    auto& remembered = known_[udid];
    if (remembered.size() >= kMaximumPerSimulator)
        remembered.clear();
    remembered[processID] = found;
    return found;
}

}  // namespace lumvane::input
