#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Result.h"
#include "certificates/Certificate.h"
#include "certificates/CertificateError.h"
#include "certificates/CertificateKeychain.h"
#include "certificates/CertificateNames.h"
#include "certificates/HostNames.h"
#include "certificates/MacCertificate.h"
#include "certificates/ServedCertificate.h"
#include "exec/SerialQueue.h"
#include "texts/Texts.h"

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::certificates {

// Keeps the certificate the page server serves: the Mac certificate it makes and keeps in the
// keychain, or the owner's own imported certificate. The shell calls load() once and refresh()
// every 2 s with the Mac's names; the model calls importOwn() and removeOwn().
//
// Thread-safe. load, refresh, importOwn and removeOwn block (keychain work, key generation): their
// changes run one at a time, in order, on the service's own serial queue "certificates" while the
// caller waits, with no lock held across them. Background work only, never on the I/O or GUI
// threads, and never from the queue itself (a change waiting for a change would never end).
// Lock order: the state lock, then the hosts lock. The state lock is never held across keychain
// work, `publish` or `onChange`; `onChange` is called on the caller's thread after the change.
class Certificates {
  public:
    using LoadMac = std::function<core::Result<mac_certificate::Loaded, CertificateError>(
        const CertificateNames& names, const mac_certificate::KeyTags& tags, core::WallTime now)>;

    struct Options {
        CertificateKeychain& keychain;  // borrowed; outlives the service
        platform::Defaults& defaults;   // borrowed; holds the own chain
        mac_certificate::KeyTags tags;
        LoadMac loadMac;                                                 // prepares the Mac certificate
        std::function<void(const std::optional<std::string>&)> publish;  // the served fingerprint
        std::function<void()> waitsForChange;  // called before waiting for another change to end
        const core::Clock* clock;              // borrowed; the removal's "now"
    };

    struct State {
        std::optional<ServedCertificate> served;
        std::optional<core::LocalizedText> problem;  // for the settings when the Mac certificate failed
        CertificateNames names;                      // of the latest refresh or successful load
        std::function<void()> onChange;              // set by the shell
        std::optional<std::string> published;        // the fingerprint last handed to publish
        int failedLoads = 0;                         // Mac certificate failures in a row
        std::optional<core::WallTime> nextLoad;      // earliest retry while nothing is served
    };

    // The options of the application's service: the standard tags, the Mac certificate over
    // `keychain`, publishing to `defaults` under "servedFingerprint", the system clock.
    static Options standardOptions(CertificateKeychain& keychain, platform::Defaults& defaults);

    explicit Certificates(Options options);
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;

    // Serves the stored own certificate when there is one, else prepares the Mac certificate.
    // Never calls onChange.
    void load(const CertificateNames& names, core::WallTime now);
    // Re-signs the Mac certificate when the names are no longer covered or fewer than 30 days
    // remain, retries failures after a growing pause, and calls onChange when the served
    // certificate changed. An own certificate is never re-signed.
    void refresh(const CertificateNames& names, core::WallTime now);

    // Reads the own certificate and key from the chosen files (either order; one file may hold
    // both), checks that they belong together and name a host, stores them and serves them.
    // A failure changes nothing that was stored or served.
    core::Status<CertificateError> importOwn(const std::vector<std::string>& files);
    // Deletes the stored own certificate and serves the Mac certificate again (or nothing, with
    // the problem set, when it cannot be prepared).
    void removeOwn();
    // The stored own certificate; none when there is none or it cannot be used.
    std::optional<ServedCertificate> loadOwn();

    // The authority of the served Mac certificate; none when nothing or an own certificate is served.
    std::optional<Certificate> macAuthority() const;
    // A copy of the state.
    State state() const;
    std::optional<ServedCertificate> served() const;
    void setOnChange(std::function<void()> onChange);
    HostNames hostNames() const;

  private:
    // Runs `change` on the changes queue and waits for it; passes on what it throws.
    void runChange(const std::function<void()>& change);
    // The changes themselves; on the changes queue only.
    void loadOnQueue(const CertificateNames& names, core::WallTime now);
    // True when the served certificate changed.
    bool refreshOnQueue(const CertificateNames& names, core::WallTime now);
    void removeOwnOnQueue();
    void prepareMacCertificate(const CertificateNames& names, core::WallTime now);
    // Requires: stateMutex_ held. Gives the fingerprint to publish, if it changed.
    std::optional<std::optional<std::string>> publishAndRecomputeHosts();
    void publishIfAsked(const std::optional<std::optional<std::string>>& fingerprint);
    bool decidesToSign(const std::optional<ServedCertificate>& old, const CertificateNames& names,
                       core::WallTime now) const;
    void notifyChange();
    core::Status<CertificateError> serveOwn(const std::vector<Certificate>& chain,
                                            const platform::PrivateKey& key, const der::Bytes& keyBytes);
    core::Result<ServedCertificate, CertificateError> storeOwnCertificate(
        const std::vector<Certificate>& chain, const platform::PrivateKey& key, const der::Bytes& keyBytes);

    Options options_;
    mutable std::mutex stateMutex_;
    State state_;  // guarded by stateMutex_
    mutable std::mutex hostsMutex_;
    HostNames hosts_;          // guarded by hostsMutex_
    std::mutex changesMutex_;  // innermost; held only to count
    int changesUnderWay_ = 0;  // guarded by changesMutex_: the running change and those waiting
    // Last: it ends before the members its changes use go.
    core::SerialQueue changes_{"certificates"};
};

// Writes the fingerprint to the user default "servedFingerprint", or removes it for none.
void publishFingerprint(platform::Defaults& defaults, const std::optional<std::string>& fingerprint);

}  // namespace lumvane::certificates
