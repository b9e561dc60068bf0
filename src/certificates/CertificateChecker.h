#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "certificates/Certificate.h"
#include "certificates/ChainVerification.h"

namespace lumvane::certificates {

// What a TLS client was shown by a server: the presented chain, leaf first, and the host it
// asked for.
struct ServerTrust {
    std::vector<Certificate> chain;
    std::string host;
};

// Decides, for an HTTPS client of a page server of this system, whether to accept the server's
// certificate: by the system's trust, or by a pinned fingerprint (the one the certificate service
// publishes) whose certificate must be in the presented chain and then be its only anchor.
// Thread-safe; the fingerprint and mode never change after construction.
class CertificateChecker {
  public:
    enum class Refusal {
        doesNotMatch,         // not trusted by the system, and the pinned certificate does not validate it
        noFingerprint,        // not trusted by the system, and nothing is pinned
        notTheAppsAuthority,  // local mode: the pinned certificate does not validate it, or nothing is pinned
    };

    // How the client goes on after a challenge.
    enum class Disposition {
        useCredential = 0,           // accept the server
        performDefaultHandling = 1,  // not ours to decide
        cancelChallenge = 2,         // refuse the server
    };

    // A challenge of the client: server trust, or another kind (such as basic authentication).
    struct Challenge {
        bool isServerTrust = true;
        std::optional<ServerTrust> trust;
    };

    struct Answer {
        Disposition disposition;
        bool hasCredential;  // a credential made from the server trust comes with useCredential only

        bool operator==(const Answer&) const = default;
    };

    // `isLocal`: the server is this computer's own page server, so only the pin decides.
    // `systemAnchorFile` replaces the system's authorities (tests); none uses the system's.
    CertificateChecker(std::optional<std::string> fingerprint, bool isLocal,
                       std::optional<std::string> systemAnchorFile = std::nullopt);

    // Answers a challenge; a refusal is remembered in lastRefusal().
    Answer challenge(const Challenge& challenge);
    // None to accept, else why not.
    std::optional<Refusal> check(const ServerTrust& trust) const;
    // The reason of the latest refusal; never cleared.
    std::optional<Refusal> lastRefusal() const;

  private:
    bool systemTrusts(const ServerTrust& trust) const;

    const std::optional<std::string> fingerprint_;
    const bool isLocal_;
    const std::optional<std::string> systemAnchorFile_;
    mutable std::mutex mutex_;
    std::optional<Refusal> lastRefusal_;  // guarded by mutex_
};

// True when a certificate of the presented chain has the fingerprint and, as the only anchor,
// validates the chain.
bool matchesPinnedFingerprint(const ServerTrust& trust, const std::string& fingerprint);
// True when the chain validates with those of `anchors` that the server presented as its only
// anchors; false when it presented none of them.
bool evaluateWithAnchors(const ServerTrust& trust, const std::vector<Certificate>& anchors);

}  // namespace lumvane::certificates
