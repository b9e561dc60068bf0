/*
 * Keeps a self-signed authority and a server certificate signed by it in the keychain, reusing
 * each while it still fits. The order in load is fixed by what each step needs: the authority key,
 * the authority, the names that authority permits, the server key, then the server certificate.
 * Certificates are looked up by the identifier of their key, so replacing one leaves its key in
 * place. Nothing is rolled back when a later step fails, and the next run starts from what is then
 * stored.
 */
#include "certificates/MacCertificate.h"

#include <algorithm>
#include <functional>

#include "certificates/CertificateRequest.h"
#include "certificates/ChainVerification.h"
#include "certificates/Keys.h"
#include "certificates/NameConstraints.h"

namespace lumvane::certificates::mac_certificate {
namespace {

using Seconds = std::chrono::seconds;
// Validity starts a minute before now, so a client whose clock runs slightly behind does not see a
// certificate from the future.
constexpr Seconds kBackdating{60};
constexpr Seconds kAuthorityLife{315'360'000};   // 3,650 days
constexpr Seconds kCertificateLife{71'280'000};  // 825 days
// Renewing this early means a reused certificate has at least 30 days left when it is handed out.
constexpr Seconds kRenewalMargin{2'592'000};     // 30 days

CertificateError keyNotUsable() {
    return CertificateError::of(CertificateError::Kind::keyNotUsable);
}

core::Result<platform::PrivateKey, CertificateError> storedOrNewKey(const std::string& tag,
                                                                    CertificateKeychain& keychain) {
    // Only a look-up that succeeds and finds nothing leads to a new key; a failed one is passed
    // on, so a keychain error does not replace an existing key.
    LUMVANE_TRY_ASSIGN(auto stored, keychain.privateKey(tag));
    if (stored)
        return std::move(*stored);
    return keychain.createKey(tag);
}

bool hasTimeLeft(const Certificate& certificate, core::WallTime now) {
    const auto notAfter = certificate.notAfter();
    // Exactly 30 days left still counts as enough. A certificate without a readable end date
    // counts as having no time left.
    return notAfter && *notAfter - now >= kRenewalMargin;
}

// Extra entries in `have` do not matter, and an empty `want` is always contained. Entries are
// compared exactly, so a difference in case counts as missing.
template <typename List>
bool containsAll(const List& have, const List& want) {
    return std::all_of(want.begin(), want.end(), [&](const auto& name) {
        return std::find(have.begin(), have.end(), name) != have.end();
    });
}

bool canReuse(const Certificate& server, const Certificate& authority, const CertificateNames& permitted,
              core::WallTime now) {
    // A name or address gained since signing forces a new certificate, while one that has gone
    // away does not.
    const CertificateNames carried = certificateNames(server);
    if (!containsAll(carried.dnsNames, permitted.dnsNames) ||
        !containsAll(carried.addresses, permitted.addresses)) {
        return false;
    }
    if (!hasTimeLeft(server, now))
        return false;
    ChainVerification verification;
    // Names and dates do not show who signed the certificate, so it is also verified at `now` with
    // the present authority as the anchor.
    verification.anchors = {authority};
    verification.at = now;
    return verifyChain({server}, verification);
}

struct Made {
    Certificate certificate;
    bool isNew = false;
};

// The certificate stored for `key` when `reusable` accepts it; else a new one signed by
// `issuerKey` from `request`, stored in place of the old one.
core::Result<Made, CertificateError> reuseOrSign(const platform::PrivateKey& key,
                                                 const platform::PrivateKey& issuerKey,
                                                 const std::function<bool(const Certificate&)>& reusable,
                                                 const CertificateRequest& request,
                                                 CertificateKeychain& keychain) {
    // The identifier depends only on the key, so the same key finds its certificate again on the
    // next run.
    const auto identifier = keyIdentifier(key);
    if (!identifier)
        return core::Failure(keyNotUsable());
    LUMVANE_TRY_ASSIGN(auto found, keychain.certificate(*identifier));
    if (found) {
        if (reusable(*found))
            return Made{std::move(*found), false};
        // The old certificate goes before the new one is added, because both belong to the same
        // key and would share the identifier used for the look-up.
        keychain.remove(*found);
    }
    LUMVANE_TRY_ASSIGN(auto made, request.sign(key, issuerKey));
    LUMVANE_TRY(keychain.add(made));
    return Made{std::move(made), true};
}

core::Result<Made, CertificateError> prepareAuthority(const std::string& name, const CertificateNames& names,
                                                      const platform::PrivateKey& key, core::WallTime now,
                                                      CertificateKeychain& keychain) {
    // Name and issuer are the same, and reuseOrSign gets the same key twice, which makes this
    // certificate self-signed. Its life counts from the backdated start, so it ends one minute
    // short of 3,650 days from now.
    const CertificateRequest request{name, name, now - kBackdating, now - kBackdating + kAuthorityLife,
                                     true, names};
    // The Mac's name is not part of this test, so renaming the Mac does not replace an authority
    // that visitors have installed.
    return reuseOrSign(
        key, key, [now](const Certificate& found) { return isAuthorityUsable(found, now); }, request,
        keychain);
}

core::Result<Made, CertificateError> prepareServer(const Made& authority,
                                                   const platform::PrivateKey& authorityKey,
                                                   const platform::PrivateKey& key,
                                                   const CertificateNames& permitted, core::WallTime now,
                                                   CertificateKeychain& keychain) {
    const std::string commonName = !permitted.dnsNames.empty()    ? permitted.dnsNames.front()
                                   : !permitted.addresses.empty() ? permitted.addresses.front()
                                                                  : "localhost";
    // The issuer is the authority's own subject as its certificate holds it: a reused authority keeps
    // the name it was made with, even after the Mac's name has changed.
    const CertificateRequest request{commonName,
                                     authority.certificate.subjectSummary().value_or(""),
                                     now - kBackdating,
                                     now - kBackdating + kCertificateLife,
                                     false,
                                     permitted,
                                     authority.certificate.subjectName()};
    // A new authority brings a new server certificate without further checks, since the stored one
    // was signed before that authority existed.
    auto reusable = [&](const Certificate& found) {
        return !authority.isNew && canReuse(found, authority.certificate, permitted, now);
    };
    return reuseOrSign(key, authorityKey, reusable, request, keychain);
}

}  // namespace

KeyTags standardKeyTags() {
    return {"com.kestaron.Lumvane.authority-key", "com.kestaron.Lumvane.mac-key"};
}

std::string authorityName(const std::optional<std::string>& macName) {
    return macName ? "Lumvane authority (" + *macName + ")" : "Lumvane authority";
}

bool isAuthorityUsable(const Certificate& authority, core::WallTime now) {
    if (!hasTimeLeft(authority, now))
        return false;
    const auto constraints = extensionValue("2.5.29.30", authority);
    return constraints && NameConstraints::parse(*constraints);
}

CertificateNames permittedBy(const Certificate& authority, const CertificateNames& names) {
    const auto value = extensionValue("2.5.29.30", authority);
    const auto constraints = value ? NameConstraints::parse(*value) : std::nullopt;
    return constraints ? constraints->permittedNames(names) : names;
}

core::Result<Loaded, CertificateError> load(const CertificateNames& names, const KeyTags& tags,
                                            core::WallTime now, CertificateKeychain& keychain) {
    const std::string name = authorityName(names.macName);
    LUMVANE_TRY_ASSIGN(auto authorityKey, storedOrNewKey(tags.authority, keychain));
    LUMVANE_TRY_ASSIGN(auto authority, prepareAuthority(name, names, authorityKey, now, keychain));
    // A reused authority may have been made for other names than the Mac has now. Names outside
    // its constraints are left out here, because a client that enforces the constraints would
    // reject the whole server certificate over one of them.
    const CertificateNames permitted = permittedBy(authority.certificate, names);
    LUMVANE_TRY_ASSIGN(auto serverKey, storedOrNewKey(tags.server, keychain));
    LUMVANE_TRY_ASSIGN(auto server,
                       prepareServer(authority, authorityKey, serverKey, permitted, now, keychain));
    // The certificate and key are passed as copies, so the certificate is still there for the
    // chain below.
    auto identity = Identity::make(server.certificate, serverKey);
    if (!identity)
        return core::Failure(keyNotUsable());
    return Loaded{
        ServedCertificate::make(std::move(*identity), {server.certificate, authority.certificate}, false),
        authority.isNew, server.isNew};
}

}  // namespace lumvane::certificates::mac_certificate
