#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "base/UniqueFd.h"

namespace lumvane::shell {

// Turns termination signals into ordinary calls: while it lives, each of the given signals no
// longer ends the process; `handler` is called with the signal's number on a thread of the
// watch's own, never in signal context (the signal handler only writes the number into a pipe).
// One watch per process at a time. Make and destroy it on one thread.
class TerminationSignals {
  public:
    TerminationSignals(std::vector<int> signals, std::function<void(int)> handler);
    // Restores the signals' earlier handling, then ends the watch's thread.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    struct Earlier;
    std::vector<int> signals_;
    std::vector<Earlier> earlier_;
    core::UniqueFd reader_;
    core::UniqueFd writer_;
    std::thread watcher_;
};

}  // namespace lumvane::shell
