#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "simulators/Simulator.h"

namespace lumvane::feeds {

// The last successful listing of the machine's simulators, shared by everything that reads the
// simulators: absent until the first success, then never emptied. Thread-safe; its lock is held
// only to copy the list in or out, and never taken under the feeds registry's lock.
class CachedSimulators {
  public:
    std::optional<std::vector<simulators::Simulator>> get() const {
        std::scoped_lock lock(mutex_);
        return list_;
    }
    // The list, or an empty one before the first listing.
    std::vector<simulators::Simulator> orEmpty() const {
        return get().value_or(std::vector<simulators::Simulator>{});
    }
    void set(std::vector<simulators::Simulator> list) {
        std::scoped_lock lock(mutex_);
        list_ = std::move(list);
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::vector<simulators::Simulator>> list_;  // Guarded by mutex_.
};

}  // namespace lumvane::feeds
