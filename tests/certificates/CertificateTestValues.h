#pragma once

#include <chrono>
#include <cstdint>

#include "base/Clock.h"
#include "certificates/CertificateNames.h"

namespace lumvane::certificates {

// The date and the machine's names that the certificate tests make their certificates for.
using Days = std::chrono::duration<std::int64_t, std::ratio<86400>>;
inline const core::WallTime kNow{std::chrono::seconds(1'800'000'000)};
inline const CertificateNames kNames{{"mac.local", "localhost"}, {"192.168.1.20", "127.0.0.1"}, "Mac"};

}  // namespace lumvane::certificates
