/*
 * Reads a private key file, finds the certificate that belongs to the key, and refuses pairs whose
 * names cannot be served. readPrivateKey picks a reader by the PEM label; the PKCS #8 reader
 * removes one wrapper and passes the inner key to the RSA or EC reader. An EC key is written out
 * again in one layout whatever it came in, and its bytes travel with the usable key in ReadKey.
 * matchOwnKey runs the whole path and puts the matching certificate first.
 */
#include "certificates/OwnCertificate.h"

#include <algorithm>

#include "certificates/CertificateRequest.h"
#include "certificates/Pem.h"

namespace lumvane::certificates::own_certificate {
namespace {

using Kind = CertificateError::Kind;

core::Failure<CertificateError> fail(Kind kind) {
    return core::Failure(CertificateError::of(kind));
}

// `size` is the octet count of the private scalar and of each point coordinate. For P-521 it is
// 66, because 521 bits do not fit in 65 octets.
struct Curve {
    const char* identifier;
    const char* name;
    std::size_t size;
};

constexpr Curve kCurves[] = {
    {"1.2.840.10045.3.1.7", "P-256", 32},
    {"1.3.132.0.34", "P-384", 48},
    {"1.3.132.0.35", "P-521", 66},
};

const Curve* curveOf(const std::string& identifier) {
    for (const Curve& curve : kCurves) {
        if (identifier == curve.identifier)
            return &curve;
    }
    return nullptr;
}

// The pointer borrows from `elements`, so it must not outlive that vector. It is null when no
// element has the tag.
const der::Element* firstWithTag(const std::vector<der::Element>& elements, std::uint8_t tag) {
    const auto found =
        std::find_if(elements.begin(), elements.end(), [tag](const der::Element& e) { return e.tag == tag; });
    return found == elements.end() ? nullptr : &*found;
}

// The first element inside a context-specific wrapper.
std::optional<der::Element> innerElement(const der::Element* wrapper) {
    if (wrapper == nullptr)
        return std::nullopt;
    auto inner = der::read(wrapper->content);
    if (!inner)
        return std::nullopt;
    return std::move(inner->element);
}

}  // namespace

core::Result<ReadKey, CertificateError> readRsaPrivateKey(der::ByteView der) {
    auto key = platform::PrivateKey::fromRsaPkcs1(der);
    if (!key)
        return fail(Kind::notAKey);
    return ReadKey{std::move(*key), der::Bytes(der.begin(), der.end())};
}

core::Result<ReadKey, CertificateError> readEcPrivateKey(der::ByteView der,
                                                         std::optional<std::string> curveId) {
    const auto outer = der::readOne(der);
    if (!outer || outer->tag != 0x30)
        return fail(Kind::notAKey);
    const auto members = der::readAll(outer->content);
    // An ECPrivateKey begins with a version and then the scalar as an OCTET STRING; the curve in
    // [0] and the public key in [1] may follow.
    if (!members || members->size() < 2 || (*members)[1].tag != 0x04)
        return fail(Kind::notAKey);
    der::Bytes scalar = (*members)[1].content;
    // A curve given by the caller wins, and the key's own [0] field is read only when there is
    // none.
    if (!curveId) {
        const auto named = innerElement(firstWithTag(*members, 0xA0));
        if (named)
            curveId = der::objectIdentifierText(*named);
        if (!curveId)
            return fail(Kind::notAKey);
    }
    const Curve* curve = curveOf(*curveId);
    if (curve == nullptr)
        return fail(Kind::notAKey);
    const auto publicKey = innerElement(firstWithTag(*members, 0xA1));
    // The content is one octet for unused bits, one for the point's form and two coordinates: 2 *
    // 32 + 2 = 66 for P-256. A compressed point has only one coordinate and is refused by its
    // length.
    if (!publicKey || publicKey->tag != 0x03 || publicKey->content.size() != 2 * curve->size + 2) {
        return fail(Kind::notAKey);
    }
    // Brings the scalar to exactly the curve's size: for P-256, 33 octets with a leading 00 lose
    // it, and 31 octets gain one. The check between the two steps keeps the subtraction in the
    // insert from wrapping below zero.
    while (scalar.size() > curve->size && scalar.front() == 0)
        scalar.erase(scalar.begin());
    if (scalar.size() > curve->size)
        return fail(Kind::notAKey);
    scalar.insert(scalar.begin(), curve->size - scalar.size(), 0x00);
    // Skips the unused-bits octet, which belongs to the BIT STRING and not to the point. The view
    // borrows from `publicKey`.
    const der::ByteView point = der::ByteView(publicKey->content).subspan(1);
    auto key = platform::PrivateKey::fromEcParts(curve->name, point, scalar);
    if (!key)
        return fail(Kind::notAKey);
    // The curve is written here even when it came from the PKCS #8 wrapper, so these bytes can be
    // read without that wrapper. The BIT STRING keeps its unused-bits octet, unlike `point`.
    const der::Bytes normalised = der::sequence({
        der::integer(1),
        der::encode(0x04, scalar),
        der::encode(0xA0, der::objectIdentifier(*curveId)),
        der::encode(0xA1, der::encode(0x03, publicKey->content)),
    });
    return ReadKey{std::move(*key), normalised};
}

core::Result<ReadKey, CertificateError> readPkcs8PrivateKey(der::ByteView der) {
    const auto outer = der::readOne(der);
    if (!outer || outer->tag != 0x30)
        return fail(Kind::notAKey);
    const auto members = der::readAll(outer->content);
    // PKCS #8 holds a version, the algorithm and the key as an OCTET STRING. Members after these
    // three are allowed and ignored.
    if (!members || members->size() < 3 || (*members)[1].tag != 0x30 || (*members)[2].tag != 0x04) {
        return fail(Kind::notAKey);
    }
    const auto algorithm = der::readAll((*members)[1].content);
    if (!algorithm || algorithm->empty())
        return fail(Kind::notAKey);
    const auto identifier = der::objectIdentifierText(algorithm->front());
    if (!identifier)
        return fail(Kind::notAKey);
    const der::Bytes& privateKey = (*members)[2].content;
    if (*identifier == "1.2.840.113549.1.1.1")
        return readRsaPrivateKey(privateKey);
    if (*identifier == "1.2.840.10045.2.1") {
        std::optional<std::string> curve;
        // With no parameters, or parameters that are not an object identifier, `curve` stays empty
        // and the EC reader looks for the curve inside the key.
        if (algorithm->size() > 1)
            curve = der::objectIdentifierText((*algorithm)[1]);
        return readEcPrivateKey(privateKey, curve);
    }
    return fail(Kind::notAKey);
}

core::Result<ReadKey, CertificateError> readPrivateKey(der::ByteView file) {
    const auto label = pem::label(file);
    // A file without a PEM label is taken as bare PKCS #8 bytes.
    if (!label)
        return readPkcs8PrivateKey(file);
    const auto blocks = pem::blocks(*label, file);
    const der::Bytes der = blocks.empty() ? der::Bytes(file.begin(), file.end()) : blocks.front();
    if (*label == "RSA PRIVATE KEY")
        return readRsaPrivateKey(der);
    if (*label == "EC PRIVATE KEY")
        return readEcPrivateKey(der, std::nullopt);
    return readPkcs8PrivateKey(der);
}

core::Result<Matched, CertificateError> matchOwnKey(der::ByteView certificateFile, der::ByteView keyFile) {
    std::vector<Certificate> chain = pem::readCertificates(certificateFile);
    if (chain.empty())
        return fail(Kind::notACertificate);
    LUMVANE_TRY_ASSIGN(auto key, readPrivateKey(keyFile));
    const der::Bytes want = key.key.publicKeyExternal();
    // An empty value must not reach the search, where it would equal that of a certificate whose
    // public key also came back empty.
    if (want.empty())
        return fail(Kind::keyDoesNotMatch);
    const auto leaf = std::find_if(chain.begin(), chain.end(),
                                   [&](const Certificate& c) { return c.publicKeyExternal() == want; });
    if (leaf == chain.end())
        return fail(Kind::keyDoesNotMatch);
    // Moves the matching certificate to the front and keeps the others in order: A, B, leaf, C
    // becomes leaf, A, B, C.
    std::rotate(chain.begin(), leaf, leaf + 1);
    const CertificateNames names = certificateNames(chain.front());
    const bool allWildcards = std::all_of(names.dnsNames.begin(), names.dnsNames.end(),
                                          [](const std::string& name) { return name.rfind("*.", 0) == 0; });
    // all_of is true for an empty list, so the list must also hold a name; otherwise a certificate
    // without names would be reported as having only wildcards. One address or one full name is
    // enough to pass.
    if (!names.dnsNames.empty() && names.addresses.empty() && allWildcards)
        return fail(Kind::onlyWildcardNames);
    if (names.dnsNames.empty() && names.addresses.empty())
        return fail(Kind::noNames);
    return Matched{std::move(chain), std::move(key)};
}

core::Result<platform::PrivateKey, CertificateError> importPrivateKey(const der::Bytes& keyBytes) {
    auto key = platform::PrivateKey::fromAnyDer(keyBytes);
    // A failure here is keyNotUsable, unlike the notAKey that the file readers report.
    if (!key)
        return fail(Kind::keyNotUsable);
    return std::move(*key);
}

}  // namespace lumvane::certificates::own_certificate
