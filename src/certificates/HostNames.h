#pragma once

#include <set>
#include <string>
#include <string_view>

namespace lumvane::certificates {

// The host names the request gate accepts in the Host header: the Mac's names and the served
// certificate's names, lower-cased. A plain value.
struct HostNames {
    std::set<std::string> names;

    // True when the lower-cased host is a name, or when it is a valid host name (letters, digits,
    // hyphens and dots) and "*" followed by the part from its first "." on is a name. Only one
    // level is tried, and a host starting with "." never matches a wildcard.
    bool covers(std::string_view host) const;

    bool operator==(const HostNames&) const = default;
};

}  // namespace lumvane::certificates
