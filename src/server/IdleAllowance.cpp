/*
 * Judges a connection's recorded times against its limits, reporting the first breach in the order
 * request, upload, write. Every comparison is strict, so a wait of exactly the limit goes on.
 */
#include "server/IdleAllowance.h"

namespace lumvane::server {
namespace {

using Seconds = std::chrono::duration<double>;

double secondsBetween(core::BootTime from, core::BootTime to) {
    return Seconds(to - from).count();
}

}  // namespace

IdleVerdict judgeIdle(core::BootTime now, const ConnectionTimes& times, const IdleAllowance& allowance) {
    if (times.waitingSince && secondsBetween(*times.waitingSince, now) > allowance.requestTimeout)
        return IdleVerdict::requestLate;
    if (const auto& body = times.body) {
        // The allowed total grows with the body: at the standard limits, 6,553,600 bytes get 60 +
        // 100 = 160 seconds, provided no silence exceeds 60.
        const double allowed =
            allowance.requestTimeout +
            static_cast<double>(body->length) / static_cast<double>(allowance.slowestUploadBytesPerSecond);
        if (secondsBetween(body->lastBytes, now) > allowance.requestTimeout ||
            secondsBetween(body->since, now) > allowed) {
            return IdleVerdict::uploadTooSlow;
        }
    }
    if (times.writingSince && secondsBetween(*times.writingSince, now) > allowance.requestTimeout)
        return IdleVerdict::peerNotReading;
    return IdleVerdict::goesOn;
}

}  // namespace lumvane::server
