#pragma once

#include "certificates/Certificates.h"
#include "model/ModelPorts.h"

namespace lumvane::shell {

// The model's certificates as the running application serves them, with the machine's own
// authority trusted for TLS servers in the user's trust store, the one the browsers here read.
// `certificates` is borrowed and outlives this. Thread-safe.
class ServiceCertificates final : public ServedCertificates {
  public:
    explicit ServiceCertificates(certificates::Certificates& certificates) : certificates_(certificates) {}

    std::optional<certificates::ServedCertificate> served() const override { return certificates_.served(); }
    std::optional<std::string> problem() const override;
    bool isMacAuthorityTrusted() const override;
    std::optional<int> trustMacAuthority() override;
    std::optional<std::string> importOwn(const std::vector<std::string>& paths) override;
    void removeOwn() override { certificates_.removeOwn(); }

  private:
    certificates::Certificates& certificates_;
};

}  // namespace lumvane::shell
