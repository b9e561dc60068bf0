/*
 * Holds one process-wide upgrade handler under a mutex; upgradeHandler() returns a copy, so
 * callers run it without the lock.
 */
#include "server/UpgradedSocket.h"

#include <mutex>

namespace lumvane::server {
namespace {

std::mutex gMutex;
UpgradeHandler gHandler;  // Guarded by gMutex.

}  // namespace

void installUpgradeHandler(UpgradeHandler handler) {
    std::scoped_lock lock(gMutex);
    gHandler = std::move(handler);
}

UpgradeHandler upgradeHandler() {
    std::scoped_lock lock(gMutex);
    return gHandler;
}

}  // namespace lumvane::server
