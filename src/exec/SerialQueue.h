#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace lumvane::core {

// A dedicated thread that runs posted work one item at a time, in order: the serial queues of
// the system (the keychain queue, a simulator's input, a display). Work on it may block.
// Thread-safe. The queue may be destroyed by work running on it (the last owner let go there):
// the thread then finishes what was posted on its own and ends.
class SerialQueue {
  public:
    using Work = std::function<void()>;

    // Starts the thread, named `name` (cut to 15 bytes).
    explicit SerialQueue(std::string name);
    // Runs what was posted, then ends the thread (waits for it unless called on it).
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `work` behind everything posted before it. After stop() the work is dropped and
    // false is returned.
    bool post(Work work);

    // Lets the thread end once the queue is empty; idempotent.
    void stop();
    // Waits for the thread to end. Requires: not called from the queue's own thread.
    void join();

    // True on the queue's own thread.
    bool isCurrent() const;

    const std::string& name() const { return name_; }

  private:
    // Shared with the thread, so that it outlives a queue destroyed from its own work.
    struct State;

    const std::string name_;
    std::shared_ptr<State> state_;
    std::thread thread_;  // last: starts after the members it uses
};

}  // namespace lumvane::core
