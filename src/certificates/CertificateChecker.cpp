/*
 * Accepts or refuses a server's chain. challenge passes server trust to check, which tries the
 * system's authorities and then the pin, or the pin alone in local mode. Both ways lead to
 * verifyChain with the host the client asked for. The last refusal is the only state that changes,
 * and the mutex guards it.
 */
#include "certificates/CertificateChecker.h"

#include <algorithm>

#include "certificates/ServedCertificate.h"

namespace lumvane::certificates {

CertificateChecker::CertificateChecker(std::optional<std::string> fingerprint, bool isLocal,
                                       std::optional<std::string> systemAnchorFile)
    : fingerprint_(std::move(fingerprint)),
      isLocal_(isLocal),
      systemAnchorFile_(std::move(systemAnchorFile)) {}

CertificateChecker::Answer CertificateChecker::challenge(const Challenge& challenge) {
    if (!challenge.isServerTrust || !challenge.trust)
        return {Disposition::performDefaultHandling, false};
    const auto refusal = check(*challenge.trust);
    if (!refusal)
        return {Disposition::useCredential, true};
    {
        // The lock covers this write alone. check reads only fields that never change, so chains
        // are verified without holding it.
        std::scoped_lock lock(mutex_);
        lastRefusal_ = refusal;
    }
    return {Disposition::cancelChallenge, false};
}

std::optional<CertificateChecker::Refusal> CertificateChecker::check(const ServerTrust& trust) const {
    if (isLocal_) {
        // Local mode never asks the system, so even a chain the system would trust is refused
        // without a matching pin.
        if (fingerprint_ && matchesPinnedFingerprint(trust, *fingerprint_))
            return std::nullopt;
        return Refusal::notTheAppsAuthority;
    }
    // The system goes first: a chain it trusts is accepted even when a pin is set and does not
    // match.
    if (systemTrusts(trust))
        return std::nullopt;
    if (!fingerprint_)
        return Refusal::noFingerprint;
    if (matchesPinnedFingerprint(trust, *fingerprint_))
        return std::nullopt;
    return Refusal::doesNotMatch;
}

std::optional<CertificateChecker::Refusal> CertificateChecker::lastRefusal() const {
    std::scoped_lock lock(mutex_);
    return lastRefusal_;
}

bool CertificateChecker::systemTrusts(const ServerTrust& trust) const {
    ChainVerification verification;
    verification.systemAnchors = true;
    verification.systemAnchorFile = systemAnchorFile_;
    verification.host = trust.host;
    return verifyChain(trust.chain, verification);
}

bool matchesPinnedFingerprint(const ServerTrust& trust, const std::string& fingerprint) {
    std::vector<Certificate> kept;
    for (const Certificate& certificate : trust.chain) {
        // This is an exact string comparison, so the pin must have the form certificateFingerprint
        // returns. Without a match `kept` stays empty and the result is false.
        if (certificateFingerprint(certificate) == fingerprint)
            kept.push_back(certificate);
    }
    return evaluateWithAnchors(trust, kept);
}

bool evaluateWithAnchors(const ServerTrust& trust, const std::vector<Certificate>& anchors) {
    if (anchors.empty())
        return false;
    ChainVerification verification;
    for (const Certificate& certificate : trust.chain) {
        // Only presented certificates become anchors: with chain L, A and anchors A, B, just A is
        // used.
        if (std::find(anchors.begin(), anchors.end(), certificate) != anchors.end()) {
            verification.anchors.push_back(certificate);
        }
    }
    if (verification.anchors.empty())
        return false;
    verification.host = trust.host;
    return verifyChain(trust.chain, verification);
}

}  // namespace lumvane::certificates
