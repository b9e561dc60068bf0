#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "access/RegistryFakes.h"
#include "certificates/ServedCertificate.h"
#include "pageapi/PageGate.h"
#include "platform/crypto/PrivateKey.h"
#include "server/ConnectionPaths.h"
#include "support/SelfSignedIdentity.h"

namespace lumvane::pageapi::testing {

// A TLS identity for "localhost" and the same certificate as the certificate service serves it.
struct TestIdentity {
    server::TlsIdentity tls = lumvane::testing::makeSelfSignedIdentity();
    certificates::ServedCertificate served = [this] {
        auto certificate = *certificates::Certificate::fromDer(tls.chain.front());
        auto key = *platform::PrivateKey::fromAnyDer(tls.privateKey);
        return certificates::ServedCertificate::make(*certificates::Identity::make(certificate, key),
                                                     {certificate}, false);
    }();

    static const TestIdentity& shared() {
        static const TestIdentity identity;
        return identity;
    }
};

// Everything one reply of `connection` queued: head and body, in order. Closes the connection.
inline std::vector<std::string> repliesOf(server::ClientConnection& connection) {
    connection.close();
    std::vector<std::string> replies;
    asio::io_context io;
    auto drain = [&]() -> asio::awaitable<void> {
        while (auto item = co_await connection.paths().outgoing.pop()) {
            replies.push_back(std::string(item->head.begin(), item->head.end()) +
                              std::string(item->body.begin(), item->body.end()));
        }
    };
    asio::co_spawn(io, drain, asio::detached);
    io.run();
    return replies;
}

// A registry with two accesses (Ana may control, Vera only watch), sharing on, and a gate over it
// that answers to localhost, the loopback addresses and "mymac.local".
class GateFixture : public access::testing::RegistryTest {
  public:
    void SetUp() override {
        ana = access("Ana", [](access::Access& a) { a.accessType = access::AccessType::control; });
        vera = access("Vera");
        start(access::AccessFile{.isSharing = true, .accesses = {ana, vera}});
        gate = std::make_shared<PageGate>(services());
    }

    GateServices services() {
        return GateServices{
            .registry = *registry,
            .hostNames =
                [] {
                    return certificates::HostNames{{"localhost", "127.0.0.1", "::1", "mymac.local"}};
                },
            .served = [this] { return served; },
            .isOwnUsersPeer =
                [this](const SocketEnds& ends) {
                    return ownUsersPeer ? ownUsersPeer(ends) : pageapi::isOwnUsersPeer(ends);
                },
        };
    }

    access::Access ana, vera;
    std::optional<certificates::ServedCertificate> served = TestIdentity::shared().served;
    std::function<bool(const SocketEnds&)> ownUsersPeer;
    std::shared_ptr<PageGate> gate;
};

}  // namespace lumvane::pageapi::testing
