#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "access/RegistryFakes.h"
#include "certificates/ServedCertificate.h"
#include "http/Replies.h"
#include "pageapi/PageGate.h"

namespace lumvane::pageapi::testing {

// The certificate the certificate service serves in these tests, for "localhost".
const certificates::ServedCertificate& testServedCertificate();

// A whole reply as the peer reads it: head and body.
inline std::string textOf(const http::Reply& reply) {
    return std::string(reply.head.begin(), reply.head.end()) +
           std::string(reply.body.begin(), reply.body.end());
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
    std::optional<certificates::ServedCertificate> served = testServedCertificate();
    std::function<bool(const SocketEnds&)> ownUsersPeer;
    std::shared_ptr<PageGate> gate;
};

}  // namespace lumvane::pageapi::testing
