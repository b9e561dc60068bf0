/*
 * Builds X.509 certificates by hand from DER pieces and reads names back out of finished ones.
 * sign gathers the key information, name, validity and extensions into the signed part, has the
 * issuer's key sign those bytes, and parses the result before returning it. For reading,
 * extensionValue walks the DER down to one extension, and certificateNames decodes the alternative
 * names found there. The functions share no state; the random serial number is what makes two
 * signings of the same request differ.
 */
#include "certificates/CertificateRequest.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "base/Digest.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "certificates/Keys.h"
#include "certificates/NameConstraints.h"

namespace lumvane::certificates {
namespace {

constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kBitString = 0x03;

// sha384WithRSAEncryption with its NULL parameters. X.509 wants the same identifier inside the
// signed part and beside the signature, so both places call this, and it must agree with
// signSha384.
der::Bytes signatureAlgorithm() {
    return der::sequence({der::objectIdentifier("1.2.840.113549.1.1.12"), {0x05, 0x00}});
}

der::Bytes bytesOf(std::string_view text) {
    return der::Bytes(text.begin(), text.end());
}

}  // namespace

der::Bytes encodeExtension(const std::string& oid, bool critical, der::ByteView value) {
    std::vector<der::Bytes> parts{der::objectIdentifier(oid)};
    // DER leaves out a field that has its default value, so a non-critical extension carries no
    // BOOLEAN at all. TRUE must be the byte FF.
    if (critical)
        parts.push_back({0x01, 0x01, 0xFF});
    parts.push_back(der::encode(kOctetString, value));
    return der::sequence(parts);
}

der::Bytes subjectAltNames(const std::vector<std::string>& dnsNames,
                           const std::vector<std::string>& addresses) {
    std::vector<der::Bytes> names;
    // The tags are GeneralName choices: 0x82 is [2], a DNS name, and 0x87 is [7], an IP address as
    // raw bytes. An address that does not parse is dropped without an error.
    for (const std::string& name : dnsNames)
        names.push_back(der::encode(0x82, bytesOf(name)));
    for (const std::string& text : addresses) {
        if (auto address = addressBytes(text))
            names.push_back(der::encode(0x87, *address));
    }
    return der::sequence(names);
}

// An issuer is matched by its Name, so changing the order, the organization or the string type
// here breaks chaining to an existing authority unless `issuer` carries a copy of its Name.
der::Bytes certificateName(const std::string& commonName) {
    auto attribute = [](const char* oid, const std::string& value) {
        return der::set({der::sequence({der::objectIdentifier(oid), der::utf8String(value)})});
    };
    return der::sequence({attribute("2.5.4.10", "Lumvane"), attribute("2.5.4.3", commonName)});
}

der::Bytes serialNumberFrom(der::Bytes random) {
    // A first byte of C3 becomes 43. Empty input is returned as it is.
    if (!random.empty())
        random[0] &= 0x7F;
    return random;
}

der::Bytes randomSerialNumber() {
    auto random = core::randomBytes(16);
    // Ends the process instead of returning an error, so sign never goes on without a random
    // serial number.
    if (!random) {
        core::log("the random source failed: cannot make a serial number");
        std::abort();
    }
    return serialNumberFrom(std::move(*random));
}

std::vector<der::Bytes> certificateExtensions(const CertificateRequest& request, der::ByteView subjectKeyId,
                                              der::ByteView authorityKeyId) {
    std::vector<der::Bytes> extensions;
    const bool ca = request.isAuthority;
    // Basic constraints: the authority's value is a SEQUENCE holding TRUE. A server's is an empty
    // SEQUENCE, because FALSE is the default and DER omits it.
    extensions.push_back(encodeExtension(
        "2.5.29.19", true, ca ? der::Bytes{0x30, 0x03, 0x01, 0x01, 0xFF} : der::Bytes{0x30, 0x00}));
    // Key usage as a BIT STRING whose first content byte counts the unused low bits. 06 with one
    // unused sets bits 5 and 6, certificate and CRL signing; A0 with five unused sets bits 0 and
    // 2, digital signature and key encipherment.
    extensions.push_back(encodeExtension(
        "2.5.29.15", true, ca ? der::Bytes{0x03, 0x02, 0x01, 0x06} : der::Bytes{0x03, 0x02, 0x05, 0xA0}));
    if (ca) {
        extensions.push_back(
            encodeExtension("2.5.29.30", true, NameConstraints::forNames(request.names).der()));
    } else {
        // Extended key usage with the single purpose of TLS server authentication.
        extensions.push_back(
            encodeExtension("2.5.29.37", false, der::sequence({der::objectIdentifier("1.3.6.1.5.5.7.3.1")})));
        extensions.push_back(encodeExtension(
            "2.5.29.17", false, subjectAltNames(request.names.dnsNames, request.names.addresses)));
    }
    // The identifier is itself an OCTET STRING, and encodeExtension wraps it in another one; both
    // layers are required.
    extensions.push_back(encodeExtension("2.5.29.14", false, der::encode(kOctetString, subjectKeyId)));
    extensions.push_back(
        encodeExtension("2.5.29.35", false, der::sequence({der::encode(0x80, authorityKeyId)})));
    return extensions;
}

core::Result<Certificate, CertificateError> CertificateRequest::sign(
    const platform::PrivateKey& subjectKey, const platform::PrivateKey& issuerKey) const {
    const auto publicKeyInfo = subjectPublicKeyInfo(subjectKey);
    if (!publicKeyInfo)
        return core::Failure(CertificateError::of(CertificateError::Kind::keyNotUsable));
    const auto subjectKeyId = keyIdentifier(subjectKey);
    const auto authorityKeyId = keyIdentifier(issuerKey);
    if (!subjectKeyId || !authorityKeyId) {
        return core::Failure(CertificateError::of(CertificateError::Kind::keyNotUsable));
    }
    // X.509 fixes the order of these fields. Version 3 is written as the number 2 inside [0], and
    // the extensions go inside [3], the tag extensionValue looks for.
    const der::Bytes tbs = der::sequence({
        der::encode(0xA0, der::integer(2)),
        der::unsignedInteger(randomSerialNumber()),
        signatureAlgorithm(),
        issuer ? *issuer : certificateName(issuerName),
        der::sequence({der::time(notBefore), der::time(notAfter)}),
        certificateName(subjectName),
        *publicKeyInfo,
        der::constructed(0xA3, {der::sequence(certificateExtensions(*this, *subjectKeyId, *authorityKeyId))}),
    });
    auto signature = issuerKey.signSha384(tbs);
    if (!signature)
        return core::Failure(CertificateError::signingFailed("no signature"));
    // A BIT STRING starts with its count of unused bits, which is 0 for a signature of whole
    // bytes.
    signature->insert(signature->begin(), 0x00);
    // The same `tbs` bytes that were signed are embedded here; encoding them anew would draw
    // another serial number and the signature would no longer match.
    auto certificate =
        Certificate::fromDer(der::sequence({tbs, signatureAlgorithm(), der::encode(kBitString, *signature)}));
    if (!certificate)
        return core::Failure(CertificateError::of(CertificateError::Kind::notACertificate));
    return std::move(*certificate);
}

std::optional<der::Bytes> extensionValue(const std::string& oid, const Certificate& certificate) {
    const auto outer = der::readOne(certificate.der());
    if (!outer)
        return std::nullopt;
    const auto parts = der::readAll(outer->content);
    if (!parts || parts->empty())
        return std::nullopt;
    // The first part of a certificate is the signed part, whose fields are searched for the
    // extensions.
    const auto fields = der::readAll(parts->front().content);
    if (!fields)
        return std::nullopt;
    for (const der::Element& field : *fields) {
        if (field.tag != 0xA3)
            continue;
        const auto wrapped = der::read(field.content);
        if (!wrapped)
            return std::nullopt;
        const auto extensions = der::readAll(wrapped->element.content);
        if (!extensions)
            return std::nullopt;
        for (const der::Element& extension : *extensions) {
            const auto members = der::readAll(extension.content);
            if (!members || members->empty() || der::objectIdentifierText(members->front()) != oid)
                continue;
            // The OID is the first member and the value the last, so an optional critical BOOLEAN
            // between them does not matter. The result is the content of the OCTET STRING, still
            // DER-encoded.
            if (members->back().tag == kOctetString)
                return members->back().content;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

CertificateNames certificateNames(const Certificate& certificate) {
    CertificateNames names;
    const auto value = extensionValue("2.5.29.17", certificate);
    if (!value)
        return names;
    const auto general = der::readOne(*value);
    if (!general || general->tag != 0x30)
        return names;
    const auto elements = der::readAll(general->content);
    if (!elements)
        return names;
    // Other kinds of names, such as e-mail or URI, are passed over. macName stays unset.
    for (const der::Element& element : *elements) {
        if (element.tag == 0x87) {
            if (auto text = addressText(element.content))
                names.addresses.push_back(std::move(*text));
        } else if (element.tag == 0x82) {
            // Decoding serves only as a test: a name that is not well-formed UTF-8 is left out,
            // and a good one is stored with its bytes unchanged.
            if (core::decodeUtf8(element.content))
                names.dnsNames.emplace_back(element.content.begin(), element.content.end());
        }
    }
    return names;
}

std::optional<std::string> addressText(der::ByteView bytes) {
    // 46 bytes hold the longest IPv6 text and its closing zero.
    char buffer[46] = {};
    // The length alone picks the family; any other length, such as 5, gives 0 and so no text.
    const int family = bytes.size() == 4 ? AF_INET : bytes.size() == 16 ? AF_INET6 : 0;
    if (family == 0 || inet_ntop(family, bytes.data(), buffer, sizeof buffer) == nullptr)
        return std::nullopt;
    return std::string(buffer);
}

}  // namespace lumvane::certificates
