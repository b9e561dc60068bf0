/*
 * Answers the model's questions from the shared certificate state and enters the machine authority
 * in the trust databases. Failures come back as values the model can show: a problem's text, a
 * trust status or an import's message.
 */
#include "model/ServiceCertificates.h"

#include <exception>

#include "base/Log.h"
#include "platform/trust/TrustSettings.h"

namespace lumvane::shell {

std::optional<std::string> ServiceCertificates::problem() const {
    const auto problem = certificates_.state().problem;
    return problem ? std::optional(problem->text()) : std::nullopt;
}

bool ServiceCertificates::isMacAuthorityTrusted() const {
    const auto authority = certificates_.macAuthority();
    // Without an authority the answer is false, and the trust store is not asked.
    return authority && platform::isTrustedForServers(authority->der());
}

std::optional<int> ServiceCertificates::trustMacAuthority() {
    const auto authority = certificates_.macAuthority();
    // None means there was no authority to trust; a number is the user database's status.
    if (!authority)
        return std::nullopt;
    constexpr auto kNickname = "Lumvane machine authority";
    const int status = platform::trustForServers(authority->der(), kNickname);
    // Firefox reads its own databases; one that refuses is only logged, as sharing goes by the
    // user's database, which Chrome and Chromium read.
    for (const auto& folder : platform::firefoxTrustFolders()) {
        // Nonzero is a failure, and the loop goes on to the next profile.
        if (const int failed = platform::trustForServersIn(folder, authority->der(), kNickname, false))
            core::log("could not trust the authority in the Firefox profile " + folder + ": NSS error " +
                      std::to_string(failed));
    }
    return status;
}

std::optional<std::string> ServiceCertificates::importOwn(const std::vector<std::string>& paths) {
    try {
        const auto imported = certificates_.importOwn(paths);
        if (!imported)
            return certificates::message(imported.error()).text();
        // None is success here.
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace lumvane::shell
