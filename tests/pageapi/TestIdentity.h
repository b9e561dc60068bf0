#pragma once

#include "certificates/ServedCertificate.h"
#include "platform/crypto/PrivateKey.h"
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

}  // namespace lumvane::pageapi::testing
