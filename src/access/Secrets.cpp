/*
 * Makes random secrets and hashes them for storage, both written as base64url.
 */
#include "access/Secrets.h"

namespace lumvane::access {

std::optional<std::string> makeSecret() {
    auto bytes = core::randomBytes(32);
    if (!bytes)
        return std::nullopt;
    return core::base64UrlEncode(*bytes);
}

// Hashes the characters as given, without decoding base64url first.
std::string signInHash(std::string_view secret) {
    return core::base64UrlEncode(core::sha256(secret));
}

}  // namespace lumvane::access
