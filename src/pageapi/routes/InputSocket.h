#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>

#include "access/AccessRegistry.h"
#include "exec/AsyncLatch.h"
#include "input/InputSender.h"
#include "server/UpgradedSocket.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::pageroutes {

// The places of one input socket's gestures: at most `size` in flight; one more gesture waits,
// and with it the reading of the socket, until an earlier one is answered. Thread-safe.
class GestureWindow {
  public:
    explicit GestureWindow(int size = 4) : size_(size) {}

    // Takes a place, waiting while every place is taken. Only the socket's read loop enters, one
    // message at a time.
    asio::awaitable<void> enter();
    // Gives a place back, to the waiting gesture when there is one.
    void leave();

  private:
    const int size_;
    std::mutex mutex_;
    int taken_ = 0;                              // Guarded by mutex_.
    std::shared_ptr<core::AsyncLatch> waiting_;  // Guarded by mutex_.
};

// The input WebSocket: "GET /api/input" upgraded on a control page's connection. Every message is
// one touch command, judged again by the gate and handed to the holder's input; each gets one JSON
// reply {"id","finger","outcome","error"}, except a command without an id that was done. A message
// the gate refuses ends the socket with its refusal.
class InputSocket final : public server::UpgradedSocket, public std::enable_shared_from_this<InputSocket> {
  public:
    // The upgrade handler: admits the upgrade, checks its WebSocket headers and queues the 101
    // head. `feeds` is shared; `registry` is borrowed and outlives the server.
    static server::UpgradeHandler handler(std::shared_ptr<feeds::SimulatorFeeds> feeds,
                                          access::AccessRegistry& registry);

    asio::awaitable<void> run(std::shared_ptr<server::ClientConnection> connection,
                              core::Bytes leftover) override;

  private:
    InputSocket(http::RequestHead head, server::RequestGate& gate,
                std::shared_ptr<feeds::SimulatorFeeds> feeds, access::AccessRegistry& registry);

    // Handles one message; false when the socket ends.
    asio::awaitable<bool> handleMessage(core::Bytes message,
                                        const std::shared_ptr<server::ClientConnection>& client);
    static void sendOutcome(const input::InputResult& result, const input::TouchCommand& command,
                            server::ClientConnection& client);

    const http::RequestHead head_;
    server::RequestGate& gate_;  // the server's, which outlives its connections
    const std::shared_ptr<feeds::SimulatorFeeds> feeds_;
    access::AccessRegistry& registry_;
    const std::shared_ptr<GestureWindow> window_ = std::make_shared<GestureWindow>();
};

}  // namespace lumvane::pageroutes
