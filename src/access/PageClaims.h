#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "access/VideoHolder.h"
#include "http/RefusalReply.h"

namespace lumvane::access {

// Which holder each page identifier of one simulator feed belongs to, and what the page uses it
// for; at most 16 page identifiers per holder. Keeps one holder from acting under another's page.
// One per feed, shared by its frame consumers and video peers. Thread-safe; its lock is taken
// inside theirs and calls nothing outside.
class PageClaims {
  public:
    static constexpr std::int64_t kPagesPerHolder = 16;

    // One use of a page identifier.
    struct Use {
        enum class Kind {
            openPage,  // an open page on `connection`
            frames,    // frame polling
            video,     // a video peer
            request,   // a one-off check, never stored
        };
        Kind kind = Kind::request;
        // With openPage: the identity of the client connection; compared, never dereferenced.
        const void* connection = nullptr;

        static Use openPage(const void* connection) { return {Kind::openPage, connection}; }
        static Use frames() { return {Kind::frames, nullptr}; }
        static Use video() { return {Kind::video, nullptr}; }
        static Use request() { return {Kind::request, nullptr}; }

        auto operator<=>(const Use&) const = default;
        bool operator==(const Use&) const = default;
    };

    struct Claim {
        VideoHolder holder;
        std::set<Use> uses;  // never empty while the claim is stored

        bool operator==(const Claim&) const = default;
    };

    // The locked state. Code that changes `claims` directly (moving pages between feeds,
    // retiring viewers) holds the lock through `withState` and goes through `replaceClaim`.
    struct State {
        std::unordered_map<std::string, Claim> claims;
        std::unordered_map<VideoHolder, std::int64_t> pages;  // claims per holder, present while >= 1

        // Stores `changed` under `key` (removes it when none) and keeps `pages` right.
        void replaceClaim(const std::optional<Claim>& changed, const std::string& key,
                          const std::optional<Claim>& old);
    };

    // Claims `key` for `holder` with `use`: false when the key belongs to another holder, or
    // when it is a new page and the holder already has 16. A `request` use only checks.
    bool claimUse(const std::string& key, const VideoHolder& holder, Use use);

    // Gives one use of `key` back; the claim goes with its last use. Unknown keys and uses are
    // ignored.
    void releaseUse(const std::string& key, Use use);

    // The refusal after a failed claim: 429 "tooManyPages" when the holder has 16 pages, else
    // 403 "anotherPage".
    http::RefusalReply tooManyPagesRefusal(const VideoHolder& holder) const;

    // Runs `work` with the state under the lock. `work` must not call out.
    template <typename Work>
    auto withState(Work&& work) {
        std::scoped_lock lock(mutex_);
        return work(state_);
    }

  private:
    mutable std::mutex mutex_;
    State state_;  // Guarded by mutex_.
};

}  // namespace lumvane::access
