/*
 * Builds, writes, reads and applies the limits on the names an authority may sign for. forNames
 * collects the limits, der writes them as the extension value, parse reads such a value back, and
 * permittedNames filters a list of names by them. Building and filtering use the same two
 * matchers, dnsPermits and inside, so a name that counts as covered while building is also
 * permitted while filtering. Addresses are compared as raw bytes of equal length, so an IPv4
 * address does not match an IPv6 range.
 */
#include "certificates/NameConstraints.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace lumvane::certificates {
namespace {

// Context-specific tags: A0 is the constructed [0] around the permitted subtrees, while 82 and 87
// are the primitive GeneralName choices [2] and [7].
constexpr std::uint8_t kPermitted = 0xA0;
constexpr std::uint8_t kDnsName = 0x82;
constexpr std::uint8_t kIpAddress = 0x87;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool dnsPermits(const std::string& permitted, const std::string& name) {
    const std::string want = lowered(permitted);
    const std::string have = lowered(name);
    if (have == want)
        return true;
    // The dot belongs to the suffix, so "local" permits "studio.local" but not "studiolocal".
    const std::string suffix = "." + want;
    return have.size() >= suffix.size() &&
           have.compare(have.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool inside(const der::Bytes& address, const NameConstraints::AddressRange& range) {
    // Equal lengths keep the loop within all three byte strings.
    if (address.size() != range.address.size() || range.mask.size() != address.size())
        return false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Only the address is masked here, so the range's own address must have its host bits
        // cleared already; a range with a host bit set matches nothing.
        if ((address[i] & range.mask[i]) != range.address[i])
            return false;
    }
    return true;
}

der::Bytes mask(int prefix, std::size_t count) {
    der::Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // `bits` is how much of the prefix is left for this octet. Prefix 12 over 4 octets leaves
        // 12, 4, -4 and -12, which gives FF F0 00 00.
        const int bits = prefix - 8 * static_cast<int>(i);
        bytes[i] = bits < 1 ? 0x00 : bits <= 8 ? static_cast<std::uint8_t>(0xFF << (8 - bits)) : 0xFF;
    }
    return bytes;
}

template <typename List, typename Predicate>
bool any(const List& list, Predicate predicate) {
    return std::any_of(list.begin(), list.end(), predicate);
}

}  // namespace

std::optional<der::Bytes> addressBytes(const std::string& text) {
    // Sixteen bytes hold either family. An IPv4 result fills the first four and is cut to that
    // length, and the length is what later tells the families apart.
    der::Bytes bytes(16);
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
        bytes.resize(4);
        return bytes;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1)
        return bytes;
    return std::nullopt;
}

const std::vector<std::string>& NameConstraints::builtInDnsNames() {
    static const std::vector<std::string> names{"local", "localhost"};
    return names;
}

const std::vector<NameConstraints::AddressRange>& NameConstraints::builtInRanges() {
    // A local static is initialised once even when several threads arrive together, so the shared
    // list needs no lock.
    static const std::vector<AddressRange> ranges = [] {
        const std::pair<const char*, int> table[] = {
            {"127.0.0.0", 8},    {"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}, {"100.64.0.0", 10},
            {"169.254.0.0", 16}, {"::1", 128},    {"fc00::", 7},      {"fe80::", 10},
        };
        std::vector<AddressRange> made;
        for (const auto& [text, prefix] : table) {
            auto address = addressBytes(text);
            // A prefix longer than the address, or text that is not an address, drops that entry
            // alone.
            if (!address || prefix < 0 || prefix > 8 * static_cast<int>(address->size()))
                continue;
            der::Bytes bits = mask(prefix, address->size());
            // Clears the host bits, which inside relies on when it compares.
            for (std::size_t i = 0; i < address->size(); ++i)
                (*address)[i] &= bits[i];
            made.push_back({std::move(*address), std::move(bits)});
        }
        return made;
    }();
    return ranges;
}

NameConstraints NameConstraints::forNames(const CertificateNames& names) {
    NameConstraints constraints{builtInDnsNames(), builtInRanges()};
    for (const std::string& name : names.dnsNames) {
        // A name below a built-in one, such as "studio.local" under "local", adds nothing and is
        // left out.
        if (!any(builtInDnsNames(), [&](const std::string& d) { return dnsPermits(d, name); })) {
            constraints.dnsNames.push_back(name);
        }
    }
    for (const std::string& text : names.addresses) {
        auto address = addressBytes(text);
        if (!address || any(builtInRanges(), [&](const AddressRange& r) { return inside(*address, r); }))
            continue;
        // A mask of all ones leaves every bit significant, so the range holds just this one
        // address.
        der::Bytes hostMask(address->size(), 0xFF);
        constraints.ranges.push_back({std::move(*address), std::move(hostMask)});
    }
    return constraints;
}

der::Bytes NameConstraints::der() const {
    std::vector<der::Bytes> subtrees;
    for (const std::string& name : dnsNames) {
        const der::ByteView bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        // The subtree holds its base alone; minimum and maximum are left out, as DER omits a
        // minimum of 0.
        subtrees.push_back(der::sequence({der::encode(kDnsName, bytes)}));
    }
    for (const AddressRange& range : ranges) {
        der::Bytes both = range.address;
        both.insert(both.end(), range.mask.begin(), range.mask.end());
        subtrees.push_back(der::sequence({der::encode(kIpAddress, both)}));
    }
    return der::sequence({der::constructed(kPermitted, subtrees)});
}

std::optional<NameConstraints> NameConstraints::parse(der::ByteView value) {
    const auto outer = der::readOne(value);
    if (!outer || outer->tag != 0x30)
        return std::nullopt;
    const auto members = der::readAll(outer->content);
    if (!members)
        return std::nullopt;
    const auto permitted = std::find_if(members->begin(), members->end(),
                                        [](const der::Element& e) { return e.tag == kPermitted; });
    if (permitted == members->end())
        return std::nullopt;
    NameConstraints constraints;
    const auto subtrees = der::readAll(permitted->content);
    if (!subtrees)
        return constraints;
    for (const der::Element& subtree : *subtrees) {
        const auto parts = der::readAll(subtree.content);
        if (!parts || parts->empty())
            return std::nullopt;
        // The base is the first member of a GeneralSubtree.
        const der::Element& base = parts->front();
        if (base.tag == kDnsName) {
            // The name is an IA5String, which has no octets from 80 up, so one such octet rejects
            // the whole value.
            if (any(base.content, [](std::uint8_t c) { return c >= 0x80; }))
                return std::nullopt;
            constraints.dnsNames.emplace_back(base.content.begin(), base.content.end());
        } else if (base.tag == kIpAddress && (base.content.size() == 8 || base.content.size() == 32)) {
            // Undoes the joining in der: 8 bytes split into 4 and 4, 32 into 16 and 16.
            const auto half = static_cast<std::ptrdiff_t>(base.content.size() / 2);
            constraints.ranges.push_back({der::Bytes(base.content.begin(), base.content.begin() + half),
                                          der::Bytes(base.content.begin() + half, base.content.end())});
        } else {
            // Another kind of name, or an address of another length, rejects the whole value,
            // because skipping it would pass off part of the limits as all of them.
            return std::nullopt;
        }
    }
    return constraints;
}

CertificateNames NameConstraints::permittedNames(const CertificateNames& names) const {
    CertificateNames permitted{{}, {}, names.macName};
    for (const std::string& name : names.dnsNames) {
        if (any(dnsNames, [&](const std::string& d) { return dnsPermits(d, name); })) {
            permitted.dnsNames.push_back(name);
        }
    }
    for (const std::string& text : names.addresses) {
        const auto address = addressBytes(text);
        // Text that is not a numeric address is dropped, as no range can be tested against it.
        if (address && any(ranges, [&](const AddressRange& r) { return inside(*address, r); })) {
            permitted.addresses.push_back(text);
        }
    }
    return permitted;
}

}  // namespace lumvane::certificates
