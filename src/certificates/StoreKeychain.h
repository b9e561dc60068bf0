#pragma once

#include "certificates/CertificateKeychain.h"
#include "core/SystemKeychain.h"

namespace lumvane::certificates {

// The certificate service's keychain over the system keychain: certificates are items of class
// certificate found by subject key identifier, keys are found by tag, and keychain failures become
// the certificate errors of the same case. Thread-safe; blocking.
class StoreKeychain final : public CertificateKeychain {
  public:
    // `store` is borrowed and must outlive this object.
    explicit StoreKeychain(core::SystemKeychain& store) : store_(store) {}

    core::Result<std::optional<platform::PrivateKey>, CertificateError> privateKey(
        const std::string& tag) override;
    core::Result<platform::PrivateKey, CertificateError> createKey(const std::string& tag) override;
    void deleteKey(const std::string& tag) override;
    core::Status<CertificateError> storeKey(const platform::PrivateKey& key, const std::string& tag) override;
    core::Result<std::optional<Certificate>, CertificateError> certificate(
        der::ByteView subjectKeyId) override;
    core::Status<CertificateError> add(const Certificate& certificate) override;
    void remove(const Certificate& certificate) override;

  private:
    core::SystemKeychain& store_;
};

// The certificate error of a keychain failure: keychain(status), notAKey or signingFailed(text).
CertificateError certificateError(const core::KeychainError& error);

}  // namespace lumvane::certificates
