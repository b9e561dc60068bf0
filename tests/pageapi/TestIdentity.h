#pragma once

#include <memory>
#include <string>

#include "certificates/ServedCertificate.h"
#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "platform/crypto/PrivateKey.h"
#include "server/PageServer.h"
#include "server/Routes.h"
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

// A page server on 127.0.0.1, on a port of its own, with the shared identity, the standard idle
// allowance and no page resources, answering with `routes`.
inline core::Result<std::shared_ptr<server::PageServer>, server::ServerError> startLoopbackServer(
    std::shared_ptr<server::RequestGate> gate, core::CooperativePool& pool, core::BlockingPool& blocking,
    server::Routes routes) {
    return server::PageServer::start(TestIdentity::shared().tls, 0, std::string("127.0.0.1"), std::move(gate),
                                     server::IdleAllowance::standard(), pool, blocking, {},
                                     server::ServedResources::none(),
                                     std::make_shared<const server::Routes>(std::move(routes)));
}

}  // namespace lumvane::pageapi::testing
