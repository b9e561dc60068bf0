/*
 * Runs the quit's closing work once, off the main executor, then tells the main executor whether
 * the last save was flushed in time. A termination signal starts that same path, or ends the
 * process at once if it is already under way. The state lives in a shared block that the
 * background work holds too, so it can outlast the task object.
 */
#include "shell/QuitTask.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "shell/LumvaneApp.h"

namespace lumvane::shell {

struct QuitTask::Shared {
    Steps steps;
    std::shared_ptr<core::MainExecutor> main;
    std::function<void(core::UniqueFunction<void()>)> background;
    std::function<void(bool)> terminate;
    std::atomic<bool> isFinishing{false};
};

// The steps keep a reference to the app, which must outlive them.
QuitTask::Steps QuitTask::appSteps(LumvaneApp& app) {
    return Steps{
        .interruptRecordings = [&app] { app.recordings().interruptAll(); },
        .shutDownFeeds = [&app] { app.feeds().shutDown(); },
        .pruneAndSaveActivity = [&app] { app.activity().pruneAndSave(); },
        .flushStore = [&app](std::chrono::duration<double> limit) { return app.secureStore().flush(limit); },
    };
}

QuitTask::QuitTask(Steps steps, std::shared_ptr<core::MainExecutor> main,
                   std::function<void(core::UniqueFunction<void()>)> background,
                   std::function<void(bool flushedInTime)> terminate)
    : shared_(std::make_shared<Shared>()) {
    shared_->steps = std::move(steps);
    shared_->main = std::move(main);
    shared_->background = std::move(background);
    shared_->terminate = std::move(terminate);
}

void QuitTask::signalled(int number) {
    // A quit begun through request() counts as well.
    if (!shared_->isFinishing.load()) {
        request();
        return;
    }
    core::log("ended at once by a second termination signal (" + std::to_string(number) +
              ") during the quit");
    // _Exit runs no exit handlers and flushes no streams, so buffered output is written out first.
    // The exit code follows the shell convention: signal 15 gives 143.
    std::fflush(nullptr);
    std::_Exit(128 + number);
}

void QuitTask::request() {
    // The exchange lets one caller through even when two arrive together.
    if (shared_->isFinishing.exchange(true))
        return;
    shared_->background([shared = shared_] {
        // The one step that may be left empty; calling any other empty one would throw.
        if (shared->steps.interruptRecordings)
            shared->steps.interruptRecordings();
        shared->steps.shutDownFeeds();
        shared->steps.pruneAndSaveActivity();
        // Comes after the activity save, so that save is part of what is flushed. Running out of
        // time does not stop the quit: terminate then receives false.
        const bool flushed = shared->steps.flushStore(kFlushLimit);
        static_assert(kFlushLimit.count() == 5.0, "the line names the time waited");
        if (!flushed)
            core::log("quit without its last save: the Keychain did not take it in 5.0 s (its prompt?)");
        shared->main->post([shared, flushed] { shared->terminate(flushed); });
    });
}

}  // namespace lumvane::shell
