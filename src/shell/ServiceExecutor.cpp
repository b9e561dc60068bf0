/*
 * Hands work to the blocking pool or the timers and brings what follows back to the main executor;
 * the tasks share ownership of that executor, so it lives until they have run.
 */
#include "shell/ServiceExecutor.h"

namespace lumvane::shell {

void ServiceExecutor::inBackground(std::function<void()> work, std::function<void()> then) {
    auto task = [main = main_, work = std::move(work), then = std::move(then)]() mutable {
        // The follow-up is posted after the work has returned, so it can use what the work left
        // behind.
        work();
        main->post(std::move(then));
    };
    blocking_.post(std::move(task), core::BlockingPool::Lane::Tool);
}

void ServiceExecutor::after(std::chrono::nanoseconds delay, std::function<void()> work) {
    auto due = [main = main_, work = std::move(work)]() mutable { main->post(std::move(work)); };
    timers_.after(delay, std::move(due));
}

}  // namespace lumvane::shell
