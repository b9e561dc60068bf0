/*
 * Tests the name constraints of an authority in both directions, written from a set of names to
 * DER and read back from DER, and as a filter applied to names. The built-in DNS names and ranges
 * are the base that forNames() starts from, and names they do not cover are added after them. The
 * encoding of the built-ins is spelled out byte by byte, so a change in order, tag or mask shows
 * up as a failure.
 */
#include <gtest/gtest.h>

#include "Hex.h"
#include "certificates/NameConstraints.h"

namespace lumvane::certificates {
namespace {

using testing::bytesOf;
using testing::hex;
using testing::join;

TEST(NameConstraintsTest, BuiltInsEncodeToTheKnownBytes) {
    const NameConstraints builtIns{NameConstraints::builtInDnsNames(), NameConstraints::builtInRanges()};
    // The lengths add up from the inside: 9 and 13 bytes for the DNS names, 6 * 12 for the IPv4
    // ranges and 3 * 36 for the IPv6 ranges make 202 (CA). Three header bytes give 205 (CD), three
    // more give 208. An added built-in changes both lengths.
    const der::Bytes expected = join({
        hex("30 81 CD A0 81 CA"),
        hex("30 07 82 05"),
        bytesOf("local"),
        hex("30 0B 82 09"),
        bytesOf("localhost"),
        hex("30 0A 87 08 7F 00 00 00 FF 00 00 00"),
        hex("30 0A 87 08 0A 00 00 00 FF 00 00 00"),
        hex("30 0A 87 08 AC 10 00 00 FF F0 00 00"),
        hex("30 0A 87 08 C0 A8 00 00 FF FF 00 00"),
        hex("30 0A 87 08 64 40 00 00 FF C0 00 00"),
        hex("30 0A 87 08 A9 FE 00 00 FF FF 00 00"),
        hex("30 22 87 20 00000000000000000000000000000001 FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
        hex("30 22 87 20 FC000000000000000000000000000000 FE000000000000000000000000000000"),
        hex("30 22 87 20 FE800000000000000000000000000000 FFC00000000000000000000000000000"),
    });
    EXPECT_EQ(builtIns.der().size(), 208u);
    EXPECT_EQ(builtIns.der(), expected);
}

TEST(NameConstraintsTest, LocalNamesAddNothingToTheBuiltIns) {
    const CertificateNames names{{"mymac.local", "localhost"}, {"192.168.1.20", "127.0.0.1"}, "My Mac"};
    const NameConstraints constraints = NameConstraints::forNames(names);
    EXPECT_EQ(constraints.dnsNames, NameConstraints::builtInDnsNames());
    EXPECT_EQ(constraints.ranges, NameConstraints::builtInRanges());
}

TEST(NameConstraintsTest, NamesOutsideTheBuiltInsAreAddedAfterThem) {
    const CertificateNames names{{"build.example.lan", "mylocal"},
                                 {"203.0.113.7", "2001:db8::5", "not an address"}};
    const NameConstraints constraints = NameConstraints::forNames(names);
    // "mylocal" is added because a match needs a whole label: it ends in "local" but not in
    // ".local". The text that is no address is dropped without an error.
    EXPECT_EQ(constraints.dnsNames,
              (std::vector<std::string>{"local", "localhost", "build.example.lan", "mylocal"}));
    ASSERT_EQ(constraints.ranges.size(), NameConstraints::builtInRanges().size() + 2);
    // Nine ranges are built in, so indexes 9 and 10 are the added ones. Each covers a single
    // address, with every mask bit set.
    EXPECT_EQ(constraints.ranges[9], (NameConstraints::AddressRange{hex("CB 00 71 07"), hex("FF FF FF FF")}));
    EXPECT_EQ(constraints.ranges[10].address, hex("20010db8000000000000000000000005"));
    EXPECT_EQ(constraints.ranges[10].mask, der::Bytes(16, 0xFF));
}

TEST(NameConstraintsTest, FilterKeepsPermittedNamesAsGiven) {
    const NameConstraints builtIns = NameConstraints::forNames({});
    struct Case {
        const char* name;
        bool permitted;
    };
    // Case is ignored in the comparison, but the name comes back in its given spelling.
    const Case dns[] = {{"MyMac.Local", true},   {"local", true},    {"localhost", true},
                        {"a.localhost", true},   {"mylocal", false}, {"example.com", false},
                        {"local.example", false}};
    const Case addresses[] = {
        {"100.100.1.2", true},
        {"100.128.0.1", false},
        {"100.63.255.255", false},
        {"172.31.255.255", true},
        {"172.32.0.0", false},
        {"fd12::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"::1", true},
        {"::2", false},
        {"8.8.8.8", false},
        {"169.254.3.4", true},
        {"fe80::1%eth0", false},
    };
    CertificateNames names{{}, {}, "mac"};
    for (const Case& c : dns)
        names.dnsNames.push_back(c.name);
    for (const Case& c : addresses)
        names.addresses.push_back(c.name);
    const CertificateNames permitted = builtIns.permittedNames(names);
    EXPECT_EQ(permitted.macName, "mac");
    std::vector<std::string> wantDns;
    std::vector<std::string> wantAddresses;
    for (const Case& c : dns) {
        if (c.permitted)
            wantDns.push_back(c.name);
    }
    for (const Case& c : addresses) {
        if (c.permitted)
            wantAddresses.push_back(c.name);
    }
    EXPECT_EQ(permitted.dnsNames, wantDns);
    EXPECT_EQ(permitted.addresses, wantAddresses);
}

TEST(NameConstraintsTest, ParseGivesBackWhatWasWritten) {
    const NameConstraints made =
        NameConstraints::forNames({{"build.example.lan", "x.local"}, {"203.0.113.7", "2001:db8::5"}});
    EXPECT_EQ(NameConstraints::parse(made.der()), made);
}

TEST(NameConstraintsTest, ParseRefusesWhatTheSystemCannotUse) {
    const NameConstraints nonAscii{{"café.lan"}, {}};
    // An address constraint is an address followed by its mask, so only 8 or 32 bytes fit.
    const char* unusable[] = {
        "30 0A A0 08 30 06 81 04 61 40 62 63",     // only an email name
        "30 0B A0 09 30 07 87 05 01 02 03 04 05",  // a 5-byte address
        "30 04 A0 02 30 00",                       // an empty subtree
        "30 02 A1 00",                             // excluded subtrees only
        "31 02 A0 00",                             // not a SEQUENCE
        "30 02 A0 00 00",                          // bytes after the value
    };
    EXPECT_FALSE(NameConstraints::parse(nonAscii.der()));
    for (const char* bytes : unusable)
        EXPECT_FALSE(NameConstraints::parse(hex(bytes))) << bytes;
}

TEST(NameConstraintsTest, AnEmptyPermittedListPermitsNothing) {
    // An empty list parses to empty constraints, which is a valid result and differs from the
    // refused empty subtree.
    const auto nothing = NameConstraints::parse(hex("30 02 A0 00"));
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, NameConstraints{});
    const CertificateNames permitted = nothing->permittedNames({{"mac.local"}, {"127.0.0.1"}});
    EXPECT_TRUE(permitted.dnsNames.empty());
    EXPECT_TRUE(permitted.addresses.empty());
}

TEST(NameConstraintsTest, ParsedRangesAreNotMaskedAgain) {
    const auto parsed = NameConstraints::parse(hex("30 0E A0 0C 30 0A 87 08 0A 01 02 03 FF 00 00 00"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->ranges,
              (std::vector<NameConstraints::AddressRange>{{hex("0A 01 02 03"), hex("FF 00 00 00")}}));
}

}  // namespace
}  // namespace lumvane::certificates
