/*
 * Keeps one waiting update and announces it through a notice whose delivery is awaited in the
 * background. postIfNeeded() starts the post, delivered() records the outcome, and end() clears
 * both the update and its notice; isPosting_ bars a second post in between.
 */
#include "updates/UpdateReminder.h"

#include <chrono>
#include <future>

namespace lumvane::updates {

// showUpdate_ starts as a do-nothing action because calling an empty std::function throws.
UpdateReminder::UpdateReminder(Services services) : services_(std::move(services)), showUpdate_([] {}) {}

void UpdateReminder::setWaiting(std::optional<AvailableUpdate> update) {
    if (update == waiting_)
        return;
    waiting_ = std::move(update);
    if (observer_)
        observer_();
}

void UpdateReminder::setObserver(std::function<void()> observer) {
    observer_ = std::move(observer);
}

void UpdateReminder::showUpdate() {
    showUpdate_();
}

void UpdateReminder::setShowUpdate(std::function<void()> show) {
    showUpdate_ = std::move(show);
}

void UpdateReminder::postIfNeeded() {
    if (!waiting_ || isPosting_ || !services_.isDockless())
        return;
    // A copy, since waiting_ can change before the delivery is known; delivered() compares the
    // two.
    const AvailableUpdate posted = *waiting_;
    if (services_.defaults.string(kNotifiedBuildKey) == posted.build)
        return;
    const auto delivery = services_.notices.post(
        core::MacNotice::updateAvailable(posted.version, posted.build), std::chrono::system_clock::now());
    if (!delivery)
        return;
    isPosting_ = true;
    // Waiting here would block the main executor; `then` reads the future once it is finished.
    auto wait = [delivery = *delivery] { delivery.wait(); };
    auto then = [weak = weak_from_this(), delivery = *delivery, posted] {
        // A centre that closed before posting broke its promise: the notice was not taken.
        bool taken = false;
        try {
            taken = delivery.get();
        } catch (const std::future_error&) {
        }
        if (const auto self = weak.lock())
            self->delivered(posted, taken);
    };
    services_.executor.inBackground(std::move(wait), std::move(then));
}

void UpdateReminder::delivered(const AvailableUpdate& posted, bool taken) {
    if (taken) {
        // Stored only once taken, so a refused build, say "12", still differs from the stored one
        // and can be tried again.
        services_.defaults.set(kNotifiedBuildKey, platform::DefaultsValue{posted.build});
        // The owner may have dealt with the update, or a newer one came, while the notice was on its way.
        if (waiting_ != posted)
            services_.withdraw(core::MacNotice::updateAvailable(posted.version, posted.build).identifier);
    }
    isPosting_ = false;
}

void UpdateReminder::end() {
    if (!waiting_)
        return;
    // The identifier is built from waiting_, so this has to come before the reset.
    services_.withdraw(core::MacNotice::updateAvailable(waiting_->version, waiting_->build).identifier);
    setWaiting(std::nullopt);
}

}  // namespace lumvane::updates
