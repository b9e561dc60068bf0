#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/UniqueFunction.h"
#include "exec/MainExecutor.h"

namespace lumvane::shell {

class LumvaneApp;

// The application's one way out. The first quit request (a menu, a signal) starts the quit task,
// every later one changes nothing: the task stops the simulator feeds, prunes and saves the
// activity, waits at most 5.0 s for the keychain to take the last writes, and only then ends the
// application. Thread-safe; requests come from the main executor.
class QuitTask {
  public:
    // The last steps, in the order they run, off the main executor; each may block.
    struct Steps {
        // Interrupts the running screen recordings; waits for none of them.
        std::function<void()> interruptRecordings;
        // Each feed's input takes its last step; app logs and touch readers stop.
        std::function<void()> shutDownFeeds;
        // Drops the activity older than the kept days and hands the rest to the store.
        std::function<void()> pruneAndSaveActivity;
        // Waits up to the given time for the store's keychain writes; false when they did not end.
        std::function<bool(std::chrono::duration<double>)> flushStore;
    };

    static constexpr std::chrono::duration<double> kFlushLimit{5.0};

    // The steps over the application's services; `app` must outlive the quit task. A later quit
    // step of another service (recordings, for one) joins them here, in its order.
    static Steps appSteps(LumvaneApp& app);

    // `background` runs the steps off the main executor; `terminate` is called once, on `main`,
    // after the last step. `flushedInTime` tells whether the keychain took the last writes.
    QuitTask(Steps steps, std::shared_ptr<core::MainExecutor> main,
             std::function<void(core::UniqueFunction<void()>)> background,
             std::function<void(bool flushedInTime)> terminate);

    // Starts the quit task on the first call; later calls do nothing.
    void request();
    // A termination signal `number`, on any thread: the first request starts the quit task as
    // request() does; a signal that comes once the quit has begun ends the process at once, with
    // the status a shell gives a process that the signal ended (128 + number), since whoever sends
    // it again is done waiting: what the quit had not saved by then is lost.
    void signalled(int number);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lumvane::shell
