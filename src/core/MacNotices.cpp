/*
 * Filters notices on their way to the installed delivery. The switch is asked first; the mutex
 * then covers both checking and recording a quiet period, so two simultaneous rejections of one
 * identifier cannot both pass.
 */
#include "core/MacNotices.h"

namespace lumvane::core {

MacNotices::MacNotices(IsOn isOn) : isOn_(std::move(isOn)) {}

void MacNotices::installDelivery(Delivery delivery) {
    std::scoped_lock lock(mutex_);
    delivery_ = std::move(delivery);
}

std::optional<std::shared_future<bool>> MacNotices::post(const std::optional<MacNotice>& notice,
                                                         WallTime now) {
    if (!notice || !isOn_(notice->kind))
        return std::nullopt;
    Delivery delivery;
    {
        std::scoped_lock lock(mutex_);
        if (!delivery_)
            return std::nullopt;
        const bool isRejection = notice->kind == MacNotice::Kind::rejection;
        if (isRejection || notice->kind == MacNotice::Kind::certificateExpiry) {
            // Expired entries go first, so mere presence means quiet: a rejection posted at 0 s
            // blocks its identifier at 3,599 s but no longer at 3,600 s.
            std::erase_if(quietUntil_, [&](const auto& entry) { return entry.second <= now; });
            if (quietUntil_.contains(notice->identifier))
                return std::nullopt;
            quietUntil_[notice->identifier] = isRejection ? now + kRejectionQuiet : WallTime::max();
        }
        delivery = delivery_;
    }
    return delivery(*notice);
}

}  // namespace lumvane::core
