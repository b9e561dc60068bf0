/*
 * Holds an OpenSSL X509 together with the exact DER it was parsed from. fromDer parses, insists
 * that no byte is left over, and puts both forms into one block that copies of the value share.
 * The accessors read that block and return copies or nothing, except der() and nativeHandle(),
 * which lend what it holds.
 */
#include "certificates/Certificate.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <ctime>

namespace lumvane::certificates {

// Frees the X509 when the last Certificate sharing it goes. Copying a Data would free the pointer
// twice, so it is only ever shared.
struct Certificate::Data {
    der::Bytes der;
    X509* x509 = nullptr;
    ~Data() { X509_free(x509); }
};

std::optional<Certificate> Certificate::fromDer(der::ByteView der) {
    const unsigned char* p = der.data();
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (x509 == nullptr) {
        // A failed parse leaves entries in the thread's OpenSSL error queue, where a later call
        // could take them for its own.
        ERR_clear_error();
        return std::nullopt;
    }
    auto data = std::make_shared<Data>();
    // Ownership passes before the length check, so that early return frees the X509 too. d2i_X509
    // has moved `p` just past what it parsed.
    data->x509 = x509;
    if (p != der.data() + der.size())
        return std::nullopt;  // bytes after the certificate
    data->der.assign(der.begin(), der.end());
    return Certificate(std::move(data));
}

const der::Bytes& Certificate::der() const {
    return data_->der;
}

std::optional<core::WallTime> Certificate::notAfter() const {
    const ASN1_TIME* time = X509_get0_notAfter(data_->x509);
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::nullopt;
    // The parts are in UTC, so timegm is needed; mktime would shift them by the local zone.
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

std::optional<std::string> Certificate::subjectSummary() const {
    const X509_NAME* subject = X509_get_subject_name(data_->x509);
    int index = -1;
    int last = -1;
    // Each search starts after `index`, so -1 begins at the first entry and `last` ends on the
    // final match.
    while ((index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) >= 0)
        last = index;
    if (last < 0)
        return std::nullopt;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

namespace {

der::Bytes nameDer(const X509_NAME* name) {
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    if (name == nullptr || X509_NAME_get0_der(const_cast<X509_NAME*>(name), &bytes, &length) != 1)
        return {};
    return der::Bytes(bytes, bytes + length);
}

}  // namespace

der::Bytes Certificate::subjectName() const {
    return nameDer(X509_get_subject_name(data_->x509));
}

der::Bytes Certificate::issuerName() const {
    return nameDer(X509_get_issuer_name(data_->x509));
}

der::Bytes Certificate::publicKeyExternal() const {
    EVP_PKEY* key = X509_get0_pubkey(data_->x509);
    if (key == nullptr)
        return {};
    unsigned char* out = nullptr;
    const int length = i2d_PublicKey(key, &out);
    if (length <= 0 || out == nullptr)
        return {};
    der::Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

void* Certificate::nativeHandle() const {
    return data_->x509;
}

}  // namespace lumvane::certificates
