#pragma once

#include <functional>
#include <utility>

#include "core/Background.h"

namespace lumvane::server {

// The page server's one way to blocking work (an upload's file writes, removals and destination):
// every such call goes through these two, so that the pool it runs on is chosen here alone.

// Runs `work` on the blocking pool and resumes the awaiting coroutine with its result, as
// core::inBackground does (name the lambda before the co_await).
template <typename F>
auto inBackground(F work) {
    return core::inBackground(std::move(work));
}

// Runs `work` on the blocking pool without waiting for it. Thread-safe.
void postBlocking(std::function<void()> work);

}  // namespace lumvane::server
