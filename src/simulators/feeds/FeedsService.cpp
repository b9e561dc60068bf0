/*
 * Forwards the session sweep's calls to the feeds. Forgetting changes pins and choices inside one
 * withState call, so that a choice and its pin go together.
 */
#include "simulators/feeds/FeedsService.h"

namespace lumvane::feeds {

using State = SimulatorFeeds::State;

void FeedsService::pruneViewers() {
    feeds_->pruneViewers();
}

std::set<access::VideoHolder> FeedsService::uploadingHolders() {
    return feeds_->withState([](State& state) { return state.uploadingHolders(); });
}

void FeedsService::forgetChoiceOfPinned(const access::VideoHolder& holder) {
    feeds_->withState([&](State& state) {
        // The erased pin is the condition: a holder that was not pinned keeps the choice it made
        // itself.
        if (state.pinned.erase(holder) > 0)
            state.choices.erase(holder);
    });
}

void FeedsService::forgetAccess(const core::Uuid& accessID) {
    feeds_->withState([&](State& state) {
        std::erase_if(state.choices, [&](const auto& entry) { return entry.first.accessID == accessID; });
        std::erase_if(state.pinned, [&](const auto& entry) { return entry.first.accessID == accessID; });
    });
}

}  // namespace lumvane::feeds
