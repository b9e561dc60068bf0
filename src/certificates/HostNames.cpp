/*
 * Decides whether a host is accepted by up to two look-ups in the set: the host itself, then the
 * one wildcard that could stand for it. Both look-ups use the lower-cased host, so an entry
 * holding capitals would not match.
 */
#include "certificates/HostNames.h"

#include <algorithm>
#include <cctype>

namespace lumvane::certificates {
namespace {

// The host reaches reply headers later, so a wildcard admits only plain host names.
bool isPlainHostName(const std::string& host) {
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

}  // namespace

bool HostNames::covers(std::string_view host) const {
    std::string lowered(host);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (names.count(lowered) != 0)
        return true;
    const std::size_t dot = lowered.find('.');
    if (dot == std::string::npos || dot == 0 || !isPlainHostName(lowered))
        return false;
    // For "a.b.example" the wildcard looked up is "*.b.example"; an entry "*.example" does not
    // cover it.
    return names.count("*" + lowered.substr(dot)) != 0;
}

}  // namespace lumvane::certificates
