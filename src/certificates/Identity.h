#pragma once

#include <optional>

#include "certificates/Certificate.h"
#include "platform/crypto/PrivateKey.h"

namespace lumvane::certificates {

// A certificate with the private key that belongs to it: what a TLS server presents as itself.
// A plain value; thread-safe.
struct Identity {
    Certificate certificate;
    platform::PrivateKey key;

    // The pair when the key is the private half of the certificate's public key; else none.
    static std::optional<Identity> make(Certificate certificate, platform::PrivateKey key);

    bool operator==(const Identity&) const = default;
};

}  // namespace lumvane::certificates
