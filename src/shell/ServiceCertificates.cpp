/*
 * Turns the certificate service's states, results and errors, and the platform's trust settings,
 * into the plain strings, flags and numbers that the shell passes on.
 */
#include "shell/ServiceCertificates.h"

#include <exception>

#include "platform/trust/TrustSettings.h"

namespace lumvane::shell {

std::optional<std::string> ServiceCertificates::problem() const {
    const auto problem = certificates_.state().problem;
    return problem ? std::optional(problem->text()) : std::nullopt;
}

bool ServiceCertificates::isMacAuthorityTrusted() const {
    const auto authority = certificates_.macAuthority();
    return authority && platform::isTrustedForServers(authority->der());
}

// Empty means that there is no authority to trust; otherwise the number is the platform call's own
// result, handed on unchanged.
std::optional<int> ServiceCertificates::trustMacAuthority() {
    const auto authority = certificates_.macAuthority();
    if (!authority)
        return std::nullopt;
    return platform::trustForServers(authority->der(), "Lumvane machine authority");
}

std::optional<std::string> ServiceCertificates::importOwn(const std::vector<std::string>& paths) {
    // A returned error and a thrown exception both end as text, so an empty result is the one sign
    // of success.
    try {
        const auto imported = certificates_.importOwn(paths);
        if (!imported)
            return certificates::message(imported.error()).text();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace lumvane::shell
