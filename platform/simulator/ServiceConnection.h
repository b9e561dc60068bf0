#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace lumvane::platform {

// One connection to the simulator runtime service over its Unix socket. Requests and replies are
// single lines of JSON; a watching connection receives event lines until it is closed.
// Thread rule: one thread at a time per connection; shutdown() may be called from any thread.
class ServiceConnection {
  public:
    // Connects to the running service of this user: its folder must be this user's alone (it is
    // made so when missing) and the process that listens must run as this user. When none answers and
    // `serviceProgram` is not empty, starts that program detached from the caller (its own session, so
    // killing the caller's process group leaves the shared service running) and waits up to 10 s for it to
    // answer. Fails with an explanation.
    static core::Result<std::unique_ptr<ServiceConnection>, std::string> connect(
        const std::string& serviceProgram);
    ~ServiceConnection();
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    enum class Wait {
        Line,      // a line arrived
        TimedOut,  // nothing within the time
        Closed,    // the service closed the connection, or shutdown() was called
    };
    // Waits up to `timeoutMs` (negative: without limit) for the next line into `line`.
    Wait readLine(std::string& line, int timeoutMs);

    // Sends one line and waits up to `timeoutMs` for the reply line. After TimedOut the reply may
    // still come, so the connection must not be asked again.
    Wait request(std::string_view line, std::string& reply, int timeoutMs);
    // Sends one line without waiting for anything. False when the connection broke.
    bool send(std::string_view line);

    // Ends the connection; a thread blocked in readLine() wakes with Closed.
    void shutdown();

  private:
    explicit ServiceConnection(int fd) : fd_(fd) {}
    int fd_;
    std::string pending_;
};

// Whether the process at the other end of the Unix socket `fd` runs as this process's user.
bool peerIsOwnUser(int fd);

// Asks a running service to stop, and waits until its socket stops answering (up to 10 s). True
// when no service runs afterwards.
bool stopService();

}  // namespace lumvane::platform
