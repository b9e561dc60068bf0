/*
 * Builds the value that describes the served certificate and derives the texts shown about it. The
 * factory fills the names from the leaf and the fingerprint from the certificate a visitor trusts,
 * so both match the chain only as long as the chain and the own flag are left unchanged. The host
 * and display names are then read from those stored fields.
 */
#include "certificates/ServedCertificate.h"

#include <algorithm>
#include <cassert>
#include <cctype>

#include "base/Base64.h"
#include "base/Digest.h"
#include "certificates/CertificateRequest.h"
#include "platform/trust/TrustSettings.h"
#include "texts/CertificatesTexts.h"
#include "texts/CommonTexts.h"
#include "texts/Formats.h"

namespace lumvane::certificates {

std::string certificateFingerprint(const Certificate& certificate) {
    // The digest's 256 bits at 6 per character fill 42 characters and leave 4 bits for a 43rd.
    const auto digest = core::sha256(certificate.der());
    return core::base64UrlEncode(digest);
}

ServedCertificate ServedCertificate::make(Identity identity, std::vector<Certificate> chain, bool isOwn) {
    assert(!chain.empty());
    ServedCertificate served{std::move(identity), std::move(chain), isOwn, {}, {}};
    // The fingerprint comes after construction because certificateToTrust() reads the chain and
    // isOwn of the finished object.
    served.names = certificateNames(served.chain.front());
    served.fingerprint = certificateFingerprint(served.certificateToTrust());
    return served;
}

const Certificate& ServedCertificate::certificateToTrust() const {
    return isOwn ? chain.front() : chain.back();
}

std::optional<std::string> ServedCertificate::ownHostName() const {
    if (!isOwn)
        return std::nullopt;
    for (const std::string& name : names.dnsNames) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (name.rfind("*.", 0) == 0)
            continue;
        std::string host = name;
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return host;
    }
    return std::nullopt;
}

std::string ServedCertificate::displayName() const {
    if (auto summary = chain.front().subjectSummary())
        return *summary;
    if (!names.dnsNames.empty())
        return names.dnsNames.front();
    return texts::common_msg_not_available().text();
}

std::optional<std::string> certificateExpiryNote(std::optional<core::WallTime> expiry, core::WallTime now) {
    constexpr auto kNoticeWindow = std::chrono::seconds(1'209'600);  // 14 days
    // Exactly 14 days left gives no note; a past expiry makes the difference negative and so does
    // give one.
    if (!expiry || *expiry - now >= kNoticeWindow)
        return std::nullopt;
    // Read once so that the date and the sentence around it use the same language.
    const core::Language language = core::currentLanguage();
    return texts::certificate_msg_expires_on(core::dateText(*expiry, core::DateStyle::dateAndTime, language))
        .text(language);
}

bool isTrustedOnThisMac(const Certificate& certificate) {
    return platform::isTrustedForServers(certificate.der());
}

}  // namespace lumvane::certificates
