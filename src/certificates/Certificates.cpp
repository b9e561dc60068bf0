/*
 * Chooses the certificate to serve, either the stored own certificate or the Mac certificate from
 * loadMac, and keeps the accepted host names and the published fingerprint in step with it. Each
 * change passes through runChange to the serial queue, so two changes never interleave. A change
 * does its slow keychain work unlocked, then writes state_ and rebuilds hosts_ under stateMutex_,
 * and calls publish after unlocking. The own certificate takes precedence: loadOnQueue tries it
 * first, and decidesToSign leaves it alone. Readers get copies under the locks, so they see the
 * state before or after a step, not halfway through it.
 */
#include "certificates/Certificates.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "base/Log.h"
#include "certificates/CertificateRequest.h"
#include "certificates/NameConstraints.h"
#include "certificates/OwnCertificate.h"
#include "certificates/Pem.h"
#include "platform/defaults/Defaults.h"
#include "texts/CertificatesTexts.h"

namespace lumvane::certificates {
namespace {

constexpr std::chrono::seconds kRenewalMargin{2'592'000};  // 30 days

std::string quotedList(const CertificateNames& names) {
    std::string text = "[";
    bool first = true;
    for (const auto* list : {&names.dnsNames, &names.addresses}) {
        for (const std::string& name : *list) {
            text += (first ? "\"" : ", \"") + name + "\"";
            first = false;
        }
    }
    return text + "]";
}

// Gives no pause after the first failure, then 4, 8, 16 and 32 s for two to five failures in a
// row, and 60 s from the sixth on. The inner minimum bounds the shift, so a long run of failures
// cannot overflow the int.
std::chrono::seconds pauseAfter(int failedLoads) {
    if (failedLoads < 2)
        return std::chrono::seconds(0);
    return std::chrono::seconds(std::min(1 << std::min(failedLoads, 6), 60));
}

// An empty file gives empty bytes, which is different from none for a file that cannot be opened.
std::optional<der::Bytes> readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    der::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    return bytes;
}

// Works in one direction: extra entries in `have` do not count, so a name the Mac has lost does
// not cause a new signing. An empty `want` lacks nothing.
template <typename List>
bool lacksAny(const List& have, const List& want) {
    return std::any_of(want.begin(), want.end(), [&](const auto& name) {
        return std::find(have.begin(), have.end(), name) == have.end();
    });
}

}  // namespace

void publishFingerprint(platform::Defaults& defaults, const std::optional<std::string>& fingerprint) {
    if (fingerprint) {
        defaults.set("servedFingerprint", platform::DefaultsValue{*fingerprint});
    } else {
        defaults.remove("servedFingerprint");
    }
}

Certificates::Options Certificates::standardOptions(CertificateKeychain& keychain,
                                                    platform::Defaults& defaults) {
    // The lambdas keep references to the keychain and the defaults, not copies. waitsForChange
    // gets an empty body instead of an empty function because runChange calls it without testing
    // it.
    return Options{
        keychain,
        defaults,
        mac_certificate::standardKeyTags(),
        [&keychain](const CertificateNames& names, const mac_certificate::KeyTags& tags, core::WallTime now) {
            return mac_certificate::load(names, tags, now, keychain);
        },
        [&defaults](const std::optional<std::string>& fingerprint) {
            publishFingerprint(defaults, fingerprint);
        },
        [] {},
        &core::Clock::system(),
    };
}

Certificates::Certificates(Options options) : options_(std::move(options)) {}

void Certificates::runChange(const std::function<void()>& change) {
    bool waits = false;
    {
        std::scoped_lock lock(changesMutex_);
        // The comparison uses the count before this change is added: the first change sees 0 and
        // goes straight on, while one that arrives during it sees 1 and reports that it waits.
        waits = changesUnderWay_++ > 0;
    }
    if (waits)
        options_.waitsForChange();
    std::promise<void> done;
    auto finished = done.get_future();
    // The posted work refers to locals of this call. They stay alive because finished.get() holds
    // the caller here until the promise has a value or an exception.
    changes_.post([&] {
        try {
            change();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        // The promise is already set, so the caller may have returned: from here on only members
        // may be touched, none of the caller's locals. A change that starts right away may still
        // be counted as waiting. An exception from `change` reaches this point too, so the count
        // falls either way.
        std::scoped_lock lock(changesMutex_);
        --changesUnderWay_;
    });
    finished.get();
}

// The two levels of optional mean different things: an empty outer one says there is nothing to
// publish, while an outer one holding none says the published fingerprint must be removed. Going
// from a served certificate to nothing served gives the second.
std::optional<std::optional<std::string>> Certificates::publishAndRecomputeHosts() {
    std::optional<std::string> fingerprint;
    if (state_.served)
        fingerprint = state_.served->fingerprint;
    std::optional<std::optional<std::string>> toPublish;
    if (fingerprint != state_.published) {
        // Recorded before publish is really called, which happens after the caller unlocks. The
        // queue keeps those calls in the order of the changes.
        state_.published = fingerprint;
        toPublish = fingerprint;
    }
    // Takes in both the Mac's current names and those in the served certificate, since the two can
    // differ, for example with an own certificate issued for a public name.
    HostNames hosts;
    auto addAll = [&hosts](const CertificateNames& names) {
        for (const auto* list : {&names.dnsNames, &names.addresses}) {
            for (std::string name : *list) {
                // Names are stored in lower case. The parameter is unsigned char because
                // std::tolower is undefined for negative char values.
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                hosts.names.insert(std::move(name));
            }
        }
    };
    addAll(state_.names);
    if (state_.served)
        addAll(state_.served->names);
    // The set is built before this lock is taken, so hostNames() waits only for the move.
    std::scoped_lock lock(hostsMutex_);
    hosts_ = std::move(hosts);
    return toPublish;
}

void Certificates::publishIfAsked(const std::optional<std::optional<std::string>>& fingerprint) {
    if (fingerprint)
        options_.publish(*fingerprint);
}

void Certificates::notifyChange() {
    std::function<void()> onChange;
    {
        // The callback is copied out and called unlocked, so it may call state() or setOnChange()
        // itself; with the non-recursive mutex held, that would deadlock.
        std::scoped_lock lock(stateMutex_);
        onChange = state_.onChange;
    }
    if (onChange)
        onChange();
}

void Certificates::load(const CertificateNames& names, core::WallTime now) {
    runChange([&] { loadOnQueue(names, now); });
}

void Certificates::loadOnQueue(const CertificateNames& names, core::WallTime now) {
    if (auto own = loadOwn()) {
        std::optional<std::optional<std::string>> toPublish;
        {
            // failedLoads and nextLoad keep their values here. That does no harm, as decidesToSign
            // reads nextLoad only while nothing is served.
            std::scoped_lock lock(stateMutex_);
            state_.served = *own;
            state_.problem.reset();
            state_.names = names;
            toPublish = publishAndRecomputeHosts();
        }
        publishIfAsked(toPublish);
        core::log("serving the own certificate " + own->displayName());
        return;
    }
    prepareMacCertificate(names, now);
}

// Calls loadMac without a lock, then records the outcome in one locked step. Callers must be on
// the changes queue, or a slower call could overwrite a newer result.
void Certificates::prepareMacCertificate(const CertificateNames& names, core::WallTime now) {
    auto loaded = options_.loadMac(names, options_.tags, now);
    std::optional<std::optional<std::string>> toPublish;
    if (!loaded) {
        core::log("could not prepare the Mac certificate: " + describe(loaded.error()));
        {
            std::scoped_lock lock(stateMutex_);
            // A failed renewal also drops the certificate served until now. The next refresh then
            // finds nothing served, and nextLoad decides when to try again.
            state_.served.reset();
            state_.problem = texts::certificate_msg_mac_certificate_could_not_be();
            state_.failedLoads += 1;
            // The pause counts from the `now` passed in, not from the end of the attempt. After
            // the first failure nextLoad equals `now`, so the next refresh tries again; after the
            // second it waits 4 s.
            state_.nextLoad = now + pauseAfter(state_.failedLoads);
            toPublish = publishAndRecomputeHosts();
        }
        publishIfAsked(toPublish);
        return;
    }
    {
        std::scoped_lock lock(stateMutex_);
        state_.served = loaded->served;
        state_.names = names;
        state_.problem.reset();
        state_.failedLoads = 0;
        state_.nextLoad.reset();
        toPublish = publishAndRecomputeHosts();
    }
    publishIfAsked(toPublish);
    if (loaded->isNewAuthority)
        core::log("made the authority of the Mac certificate");
    if (loaded->isNewCertificate)
        core::log("signed the Mac certificate for " + quotedList(names));
}

// Reads state_.nextLoad, so stateMutex_ must be held. With nothing served, true means that
// preparing may be tried again, not that something is replaced.
bool Certificates::decidesToSign(const std::optional<ServedCertificate>& old, const CertificateNames& names,
                                 core::WallTime now) const {
    if (!old)
        return !state_.nextLoad || now >= *state_.nextLoad;
    if (old->isOwn)
        return false;
    // Coverage is measured against what permittedBy leaves of the names. Comparing with the full
    // list would ask for a new signing at every refresh for a name that is left out there.
    const CertificateNames wanted = mac_certificate::permittedBy(old->chain.back(), names);
    if (lacksAny(old->names.dnsNames, wanted.dnsNames) || lacksAny(old->names.addresses, wanted.addresses)) {
        return true;
    }
    // The authority's end counts as much as the server certificate's: a server certificate signed
    // late in the authority's life outlives it, and the chain breaks when the authority ends.
    for (const Certificate* certificate : {&old->chain.front(), &old->chain.back()}) {
        const auto notAfter = certificate->notAfter();
        // A certificate without a readable end counts as due. Exactly 30 days left is still
        // enough, 29 days is not, and an expired one gives a negative difference and is due too.
        if (!notAfter || *notAfter - now < kRenewalMargin)
            return true;
    }
    return false;
}

void Certificates::refresh(const CertificateNames& names, core::WallTime now) {
    bool changed = false;
    // `changed` is written on the queue and read here only after runChange has waited for the
    // write, so it needs no lock of its own.
    runChange([&] { changed = refreshOnQueue(names, now); });
    if (changed)
        notifyChange();
}

bool Certificates::refreshOnQueue(const CertificateNames& names, core::WallTime now) {
    std::optional<ServedCertificate> old;
    bool sign = false;
    std::optional<std::optional<std::string>> toPublish;
    {
        std::scoped_lock lock(stateMutex_);
        // The old certificate is copied under the same lock as the decision, so the comparison at
        // the end starts from exactly what was decided on.
        old = state_.served;
        // The new names are recorded even when nothing is signed, so the host names follow them at
        // once, also while an own certificate is served.
        state_.names = names;
        sign = decidesToSign(old, names, now);
        toPublish = publishAndRecomputeHosts();
    }
    publishIfAsked(toPublish);
    if (!sign)
        return false;
    if (old)
        core::log(
            "the Mac's names changed or the certificate is about to expire: signing the Mac certificate "
            "again");
    prepareMacCertificate(names, now);
    std::scoped_lock lock(stateMutex_);
    // Compares the outcome, not the attempt: losing the certificate to a failure counts as a
    // change, but a further failure with nothing served does not.
    return old != state_.served;
}

std::optional<Certificate> Certificates::macAuthority() const {
    std::scoped_lock lock(stateMutex_);
    if (!state_.served || state_.served->isOwn)
        return std::nullopt;
    return state_.served->chain.back();
}

Certificates::State Certificates::state() const {
    std::scoped_lock lock(stateMutex_);
    return state_;
}

std::optional<ServedCertificate> Certificates::served() const {
    std::scoped_lock lock(stateMutex_);
    return state_.served;
}

void Certificates::setOnChange(std::function<void()> onChange) {
    std::scoped_lock lock(stateMutex_);
    state_.onChange = std::move(onChange);
}

HostNames Certificates::hostNames() const {
    std::scoped_lock lock(hostsMutex_);
    return hosts_;
}

core::Status<CertificateError> Certificates::importOwn(const std::vector<std::string>& files) {
    std::optional<der::Bytes> certificateFile;
    std::optional<der::Bytes> keyFile;
    // All files are read before anything is judged. When several hold a certificate, the last one
    // in the list is used, and the same goes for keys; a file with neither is passed over.
    for (const std::string& path : files) {
        auto contents = readWholeFile(path);
        if (!contents) {
            return core::Failure(
                CertificateError::fileUnreadable(std::filesystem::path(path).filename().string()));
        }
        if (!pem::readCertificates(*contents).empty())
            certificateFile = *contents;
        if (own_certificate::readPrivateKey(*contents))
            keyFile = *contents;
    }
    if (!certificateFile || !keyFile)
        return core::Failure(CertificateError::of(CertificateError::Kind::filesMissing));
    // Matching happens on the caller's thread, before the queue is involved, so files that do not
    // belong together never hold up other changes.
    LUMVANE_TRY_ASSIGN(auto matched, own_certificate::matchOwnKey(*certificateFile, *keyFile));
    // Filled inside the change. runChange either returns after that or throws, so the dereference
    // below always finds a value.
    std::optional<core::Status<CertificateError>> served;
    runChange([&] { served.emplace(serveOwn(matched.chain, matched.key.key, matched.key.bytes)); });
    if (!*served)
        return *served;
    // Called after every successful import, even of the certificate already served, unlike
    // refresh, which compares first.
    notifyChange();
    return core::Done{};
}

core::Status<CertificateError> Certificates::serveOwn(const std::vector<Certificate>& chain,
                                                      const platform::PrivateKey& key,
                                                      const der::Bytes& keyBytes) {
    // Storing comes first, so an error returns before state_ is touched and the earlier
    // certificate stays in service.
    LUMVANE_TRY_ASSIGN(auto served, storeOwnCertificate(chain, key, keyBytes));
    std::optional<std::optional<std::string>> toPublish;
    {
        std::scoped_lock lock(stateMutex_);
        state_.served = served;
        state_.problem.reset();
        toPublish = publishAndRecomputeHosts();
    }
    publishIfAsked(toPublish);
    core::log("serving the own certificate " + served.displayName());
    return core::Done{};
}

core::Result<ServedCertificate, CertificateError> Certificates::storeOwnCertificate(
    const std::vector<Certificate>& chain, const platform::PrivateKey& key, const der::Bytes& keyBytes) {
    // The pair is checked before anything is replaced, so a failed import leaves the working own
    // certificate and its key as they were.
    auto identity = Identity::make(chain.front(), key);
    if (!identity)
        return core::Failure(CertificateError::of(CertificateError::Kind::keyNotUsable));
    // Fetched before the new key is stored under the same tag, as it is needed to undo a failed
    // store. The result has two levels: the lookup itself can fail, or it can succeed and find no
    // key.
    auto previous = options_.keychain.privateKey(own_certificate::kOwnKeyTag);
    auto stored = options_.keychain.storeKey(key, own_certificate::kOwnKeyTag);
    // Only this one error gets a second try, with a key that importPrivateKey builds from the raw
    // bytes. If that import fails, its error replaces the first one.
    if (!stored && stored.error() == CertificateError::keychain(-34018)) {
        auto imported = own_certificate::importPrivateKey(keyBytes);
        stored = imported ? options_.keychain.storeKey(*imported, own_certificate::kOwnKeyTag)
                          : core::Status<CertificateError>(core::Failure(imported.error()));
    }
    if (!stored) {
        // The outcome of putting the old key back is dropped on purpose, so the caller gets the
        // error that stopped the import.
        if (previous && *previous)
            (void)options_.keychain.storeKey(**previous, own_certificate::kOwnKeyTag);
        return core::Failure(stored.error());
    }
    // Written only once the key is stored, so a failed key store leaves the old chain in the
    // defaults. The order of the chain is kept, because loadOwn pairs the first entry with the
    // key.
    platform::DefaultsValue::List derList;
    for (const Certificate& certificate : chain)
        derList.push_back(platform::DefaultsValue{certificate.der()});
    options_.defaults.set(own_certificate::kOwnChainDefault, platform::DefaultsValue{std::move(derList)});
    return ServedCertificate::make(std::move(*identity), chain, true);
}

std::optional<ServedCertificate> Certificates::loadOwn() {
    const auto stored = options_.defaults.object(own_certificate::kOwnChainDefault);
    // A missing default and one of another type both end as a null list, and so as no own
    // certificate.
    const auto* list = stored ? std::get_if<platform::DefaultsValue::List>(&stored->value) : nullptr;
    if (list == nullptr)
        return std::nullopt;
    std::vector<Certificate> chain;
    for (const platform::DefaultsValue& entry : *list) {
        const auto* bytes = std::get_if<core::Bytes>(&entry.value);
        if (bytes == nullptr)
            return std::nullopt;
        if (auto certificate = Certificate::fromDer(*bytes))
            chain.push_back(std::move(*certificate));
    }
    // Entries that do not parse were skipped above and show up here as a shortfall: two
    // certificates from three entries give none. A partial chain is never served.
    if (chain.empty() || chain.size() < list->size())
        return std::nullopt;
    auto key = options_.keychain.privateKey(own_certificate::kOwnKeyTag);
    if (!key || !*key)
        return std::nullopt;
    auto identity = Identity::make(chain.front(), **key);
    if (!identity)
        return std::nullopt;
    return ServedCertificate::make(std::move(*identity), std::move(chain), true);
}

void Certificates::removeOwn() {
    runChange([&] { removeOwnOnQueue(); });
    notifyChange();
}

void Certificates::removeOwnOnQueue() {
    // Chain and key go before the Mac certificate is prepared, so even if that fails, a later
    // load() finds no own certificate to return to.
    options_.defaults.remove(own_certificate::kOwnChainDefault);
    options_.keychain.deleteKey(own_certificate::kOwnKeyTag);
    CertificateNames names;
    {
        // The names are copied and the lock released first, because prepareMacCertificate takes
        // the same mutex.
        std::scoped_lock lock(stateMutex_);
        names = state_.names;
    }
    // Tries at once, without regard to a retry pause still running in nextLoad.
    prepareMacCertificate(names, options_.clock->now());
}

}  // namespace lumvane::certificates
