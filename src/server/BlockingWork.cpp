/*
 * Hands work to the shared blocking pool and returns at once, reporting no result.
 */
#include "server/BlockingWork.h"

#include "core/BlockingPool.h"

namespace lumvane::server {

void postBlocking(std::function<void()> work) {
    core::BlockingPool::shared().post(core::BlockingPool::Task(std::move(work)));
}

}  // namespace lumvane::server
