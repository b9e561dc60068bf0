#pragma once

#include <optional>
#include <string>
#include <vector>

#include "certificates/CertificateNames.h"
#include "certificates/Der.h"

namespace lumvane::certificates {

// The permitted subtrees of the Mac authority's nameConstraints extension (RFC 5280 4.2.1.10):
// local host names and private and local address ranges, plus the Mac's own names outside them.
// A plain value; equal when both lists are equal in order. All functions are pure.
struct NameConstraints {
    struct AddressRange {
        der::Bytes address;  // 4 or 16 bytes; masked for the ranges the system builds
        der::Bytes mask;     // the same length as the address

        bool operator==(const AddressRange&) const = default;
    };

    std::vector<std::string> dnsNames;
    std::vector<AddressRange> ranges;

    bool operator==(const NameConstraints&) const = default;

    // "local" and "localhost".
    static const std::vector<std::string>& builtInDnsNames();
    // Loopback, private, shared and link-local ranges of IPv4 and IPv6; made once, shared.
    static const std::vector<AddressRange>& builtInRanges();

    // The built-ins, then the Mac's DNS names and addresses (as /32 or /128) that they miss.
    static NameConstraints forNames(const CertificateNames& names);
    // The extension value: SEQUENCE { [0] { GeneralSubtree... } }, DNS names first.
    der::Bytes der() const;
    // None unless the bytes hold readable permitted subtrees of ASCII DNS names and 8- or
    // 32-byte address ranges only.
    static std::optional<NameConstraints> parse(der::ByteView value);
    // The names of `names` that these constraints permit, in order and unchanged; the Mac name stays.
    CertificateNames permittedNames(const CertificateNames& names) const;
};

// The 4 or 16 bytes of a numeric IPv4 or IPv6 address text; none for any other text.
std::optional<der::Bytes> addressBytes(const std::string& text);

}  // namespace lumvane::certificates
