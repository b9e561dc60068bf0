#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace lumvane::shell {

// One observed field of the model: a value whose observers hear of each change once, and of an
// assignment of an equal value not at all, so that views redraw only what changed. Main executor
// only; observers run on it, right after the new value is stored.
template <typename T>
class Observed {
  public:
    using ObserverId = std::uint64_t;

    explicit Observed(T initial = T{}) : value_(std::move(initial)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value_; }

    // Stores `value`; tells the observers when it differs from the stored one. True when it did.
    bool set(T value) {
        if (value == value_) {
            value_ = std::move(value);
            return false;
        }
        value_ = std::move(value);
        // A copy, so an observer may add or remove observers while it is told.
        const auto observers = observers_;
        for (const auto& entry : observers)
            entry.second();
        return true;
    }

    // Observing changes nothing of the value, so a read-only field may be observed too.
    ObserverId observe(std::function<void()> observer) const {
        observers_.emplace_back(++lastId_, std::move(observer));
        return lastId_;
    }

    void unobserve(ObserverId id) const {
        std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
    }

  private:
    T value_;
    mutable std::vector<std::pair<ObserverId, std::function<void()>>> observers_;
    mutable ObserverId lastId_ = 0;
};

}  // namespace lumvane::shell
