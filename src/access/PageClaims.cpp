/*
 * Tracks page keys in two tables that must agree: the claim for each key and the number of claims
 * for each holder. Claiming and releasing edit a copy of the claim and hand it with the old one to
 * replaceClaim, which updates both tables under the caller's lock.
 */
#include "access/PageClaims.h"

#include "texts/AccessTexts.h"

namespace lumvane::access {

// `old` must be what is stored under `key` now. The count moves only when a claim appears or goes;
// with both present it stays, so the holder must be the same in both.
void PageClaims::State::replaceClaim(const std::optional<Claim>& changed, const std::string& key,
                                     const std::optional<Claim>& old) {
    if (changed) {
        claims.insert_or_assign(key, *changed);
    } else {
        claims.erase(key);
    }
    if (!old && changed) {
        ++pages[changed->holder];
    } else if (old && !changed) {
        auto count = pages.find(old->holder);
        // A count never goes below zero: a missing entry counts as one.
        if (count == pages.end() || count->second <= 1) {
            if (count != pages.end())
                pages.erase(count);
        } else {
            --count->second;
        }
    }
}

bool PageClaims::claimUse(const std::string& key, const VideoHolder& holder, Use use) {
    std::scoped_lock lock(mutex_);
    std::optional<Claim> old;
    if (auto found = state_.claims.find(key); found != state_.claims.end())
        old = found->second;
    Claim claim = old ? *old : Claim{holder, {}};
    if (claim.holder != holder)
        return false;
    // Passes for an unclaimed key too, even at the limit, and stores nothing.
    if (use.kind == Use::Kind::request)
        return true;
    // Only a new key is limited: with 16 pages a 17th is refused, while a known key can still gain
    // uses.
    if (!old) {
        auto count = state_.pages.find(holder);
        if (count != state_.pages.end() && count->second >= kPagesPerHolder)
            return false;
    }
    claim.uses.insert(use);
    state_.replaceClaim(claim, key, old);
    return true;
}

void PageClaims::releaseUse(const std::string& key, Use use) {
    std::scoped_lock lock(mutex_);
    auto found = state_.claims.find(key);
    if (found == state_.claims.end())
        return;
    Claim claim = found->second;
    claim.uses.erase(use);
    std::optional<Claim> changed;
    if (!claim.uses.empty())
        changed = claim;
    state_.replaceClaim(changed, key, claim);
}

http::RefusalReply PageClaims::tooManyPagesRefusal(const VideoHolder& holder) const {
    std::int64_t count = 0;
    {
        std::scoped_lock lock(mutex_);
        if (auto found = state_.pages.find(holder); found != state_.pages.end())
            count = found->second;
    }
    if (count >= kPagesPerHolder) {
        return {http::HTTPStatus::tooManyRequests, texts::server_msg_too_many_pages(kPagesPerHolder),
                "tooManyPages"};
    }
    return http::RefusalReply::anotherPage();
}

}  // namespace lumvane::access
