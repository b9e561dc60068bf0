/*
 * Runs work away from the main executor and brings what follows back to it. Both background calls
 * share one helper and differ only in the pool's lane; delayed work waits on a timer first.
 */
#include "model/ServiceExecutor.h"

namespace lumvane::shell {

namespace {

void runThenPost(core::BlockingPool& blocking, core::BlockingPool::Lane lane,
                 const std::shared_ptr<core::MainExecutor>& main, std::function<void()> work,
                 std::function<void()> then) {
    // `then` is posted only once `work` has returned, so it can read what `work` wrote without a
    // lock.
    auto task = [main, work = std::move(work), then = std::move(then)]() mutable {
        work();
        main->post(std::move(then));
    };
    blocking.post(std::move(task), lane);
}

}  // namespace

void ServiceExecutor::inBackground(std::function<void()> work, std::function<void()> then) {
    runThenPost(blocking_, core::BlockingPool::Lane::Tool, main_, std::move(work), std::move(then));
}

void ServiceExecutor::inBackgroundShort(std::function<void()> work, std::function<void()> then) {
    runThenPost(blocking_, core::BlockingPool::Lane::Quick, main_, std::move(work), std::move(then));
}

void ServiceExecutor::after(std::chrono::nanoseconds delay, std::function<void()> work) {
    auto due = [main = main_, work = std::move(work)]() mutable { main->post(std::move(work)); };
    timers_.after(delay, std::move(due));
}

}  // namespace lumvane::shell
