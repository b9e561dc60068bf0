#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "pageapi/RouteFixture.h"
#include "pageapi/TestIdentity.h"
#include "server/PageServer.h"
#include "server/Routes.h"

namespace lumvane::pageapi::testing {

// The same gate and routes behind the real page server on loopback, for what needs the socket:
// the upgrade, the peer's user, the bytes on the wire.
class ServedRouteFixture : public RouteFixture {
  protected:
    // Starts the server answering with `served`: the fixture's routes as the test changes them.
    void startServing(server::Routes served) {
        auto started = startLoopbackServer(gate, pool(), blocking_, std::move(served));
        ASSERT_TRUE(started.ok());
        server_ = std::move(started.value());
        host_ = "localhost:" + std::to_string(server_->port());
    }

    void TearDown() override {
        if (!server_)
            return;
        server_->stop();
        EXPECT_TRUE(server_->join(std::chrono::seconds(5)));
    }

    static core::CooperativePool& pool() {
        static auto* shared = new core::CooperativePool(2);
        return *shared;
    }

    std::string serverHostLine() const { return "Host: " + host_ + "\r\n"; }

    core::BlockingPool blocking_;
    std::shared_ptr<server::PageServer> server_;
    std::string host_;
};

}  // namespace lumvane::pageapi::testing
