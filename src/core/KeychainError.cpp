/*
 * Words a keychain error for logs, adding the status number or the signing text where the kind
 * carries one.
 */
#include "core/KeychainError.h"

namespace lumvane::core {

std::string describe(const KeychainError& error) {
    switch (error.kind) {
        case KeychainError::Kind::keychain:
            return "keychain status " + std::to_string(error.status);
        case KeychainError::Kind::notAKey:
            return "not a key";
        case KeychainError::Kind::signingFailed:
            return "signing failed: " + error.text;
    }
    // Reached only by a kind value outside the enum.
    return "keychain error";
}

}  // namespace lumvane::core
