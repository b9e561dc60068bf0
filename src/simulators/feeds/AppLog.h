#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "access/VideoHolder.h"

namespace lumvane::server {
class ClientConnection;
}

namespace lumvane::feeds {

// What a feed asks of the follower of its simulator's open app log and of the "GET /api/log"
// polls parked on it. The apps subsystem installs the real one; until then a feed has the empty
// form, which follows nothing and parks nothing. Thread-safe; no call but joinTasks waits.
class AppLog {
  public:
    using HolderTest = std::function<bool(const access::VideoHolder&)>;

    virtual ~AppLog() = default;

    // Closes every parked poll without a reply.
    virtual void closeAllParked() = 0;
    // Stops following the log: the source is cleared and a running reader interrupted.
    virtual void stopFollowing() = 0;
    // Takes out the parked polls of the holders `test` picks and closes their connections.
    virtual void closeParkedFor(const HolderTest& test) = 0;
    // Removes the polls parked on `connection`, which has ended, without a reply.
    virtual void dropParked(const server::ClientConnection& connection) = 0;
    // Answers the parked polls whose wait is over.
    virtual void answerExpiredPolls() = 0;
    // Tells the log whether anyone watches the simulator, so that it follows it only then.
    virtual void reviewInterest(bool watched) = 0;
    // Waits up to `limit` for the log's own tasks (its checks of the open app) to end; false when
    // some still run. At quit, after stopFollowing.
    virtual bool joinTasks(std::chrono::milliseconds limit) = 0;

    // The empty form: nothing is followed or parked.
    static std::shared_ptr<AppLog> none();
};

}  // namespace lumvane::feeds
