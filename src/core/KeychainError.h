#pragma once

#include <cstdint>
#include <string>

namespace lumvane::core {

// Why a keychain operation of SystemKeychain failed. The certificate subsystem turns it into its
// own error with the same case and payload. A plain value.
struct KeychainError {
    enum class Kind {
        keychain,       // a keychain answered a failing status (`status`)
        notAKey,        // a key to store has no usable public key
        signingFailed,  // a new key could not be made (`text` says why)
    };

    Kind kind = Kind::keychain;
    std::int32_t status = 0;  // keychain only
    std::string text;         // signingFailed only

    static KeychainError keychain(std::int32_t status) { return {Kind::keychain, status, {}}; }
    static KeychainError notAKey() { return {Kind::notAKey, 0, {}}; }
    static KeychainError signingFailed(std::string text) { return {Kind::signingFailed, 0, std::move(text)}; }

    bool operator==(const KeychainError&) const = default;
};

// A short text for logs: "keychain status -25293", "not a key", "signing failed: why".
std::string describe(const KeychainError& error);

}  // namespace lumvane::core
