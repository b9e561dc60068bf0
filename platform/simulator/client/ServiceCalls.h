#pragma once

// What the client library's two halves (devices and input, accessibility) share: the device
// handle and the calls to the runtime service. Internal to the library.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"

#define LVSIM_EXPORT extern "C" __attribute__((visibility("default")))

struct lvsim_device {
    std::string udid;
};

namespace lumvane::platform::client {

// How long one call waits for the service's answer: the service answers in milliseconds, so a
// call that waits this long meets a stuck service and gives up rather than freeze its caller.
constexpr std::chrono::seconds kAnswerLimit{5};

// Connects, starting the service when none runs. Nothing when it cannot be reached.
std::unique_ptr<ServiceConnection> connectToService();

// Idle connections, reused by later calls. A call takes a connection for itself, so no lock is
// held while it waits for the service, and one stuck call holds up no other.
class ConnectionPool {
  public:
    std::unique_ptr<ServiceConnection> take() {
        {
            std::scoped_lock lock(mutex_);
            if (!idle_.empty()) {
                auto connection = std::move(idle_.back());
                idle_.pop_back();
                return connection;
            }
        }
        return connectToService();
    }
    void giveBack(std::unique_ptr<ServiceConnection> connection) {
        std::scoped_lock lock(mutex_);
        if (idle_.size() < kMostIdle)
            idle_.push_back(std::move(connection));
    }
    // Drops every idle connection: the service they reached has gone.
    void forget() {
        std::vector<std::unique_ptr<ServiceConnection>> stale;
        std::scoped_lock lock(mutex_);
        stale.swap(idle_);
    }

  private:
    static constexpr size_t kMostIdle = 8;
    std::mutex mutex_;
    std::vector<std::unique_ptr<ServiceConnection>> idle_;  // Guarded by mutex_.
};

// The process's pool.
ConnectionPool& pool();

// Asks the service; nothing when it refused, did not answer in time, answered in a shape that
// cannot be read or cannot be reached. A broken connection (an idle one whose service went away)
// is tried once more on a fresh one.
template <typename Operation>
std::optional<typename Operation::Reply> ask(const typename Operation::Request& request) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto connection = pool().take();
        if (!connection)
            return std::nullopt;
        auto reply = protocol::call<Operation>(*connection, request, kAnswerLimit);
        if (reply) {
            pool().giveBack(std::move(connection));
            return std::move(reply).value();
        }
        switch (reply.error().error) {
            case protocol::CallError::Refused:
                pool().giveBack(std::move(connection));
                return std::nullopt;
            case protocol::CallError::TimedOut:
                return std::nullopt;
            case protocol::CallError::Malformed:
                pool().forget();
                return std::nullopt;
            case protocol::CallError::Broken:
                pool().forget();
                break;
        }
    }
    return std::nullopt;
}

// Copies `text` into a caller's buffer of `capacity` bytes, cut to fit and NUL-terminated. False
// when there is no buffer.
inline bool copyText(const std::string& text, char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return false;
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return true;
}

}  // namespace lumvane::platform::client
