#pragma once

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/MacNotice.h"

namespace lumvane::core {

// The application's notice poster: applies the owner's switch of each kind and the quiet periods, then
// hands the notice to the delivery the notification bridge installs. Posting never blocks: the
// switch is read before the state lock, the decision is taken under it, and the delivery (which
// only starts the work) is called after it. Thread-safe; callers may hold their own locks.
class MacNotices {
  public:
    // Starts posting a notice; the future says whether the notification service took it.
    using Delivery = std::function<std::shared_future<bool>(const MacNotice&)>;
    // Whether notices of a kind are wanted; read on every post.
    using IsOn = std::function<bool(MacNotice::Kind)>;

    // No delivery until the application object installs one.
    explicit MacNotices(IsOn isOn);

    // The posting task, or none when nothing was handed on (no notice, switched off, quiet, or no
    // delivery yet: then nothing is remembered).
    std::optional<std::shared_future<bool>> post(const std::optional<MacNotice>& notice, WallTime now);

    void installDelivery(Delivery delivery);

    // Quiet period after a refusal notice.
    static constexpr std::chrono::seconds kRejectionQuiet{3600};

  private:
    const IsOn isOn_;
    std::mutex mutex_;
    // Guarded by mutex_.
    Delivery delivery_;
    std::map<std::string, WallTime> quietUntil_;
};

}  // namespace lumvane::core
