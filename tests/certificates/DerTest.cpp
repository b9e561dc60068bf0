/*
 * Checks the DER writer and reader byte by byte. Writers are compared with fixed hex text, readers
 * are fed both good and malformed bytes, and object identifiers are finally sent through both to
 * show that they agree. The cases gather around the edges of the format: where a length needs
 * another octet, where an integer needs a leading zero, where the date format switches and where
 * an arc outgrows 64 bits.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Hex.h"
#include "certificates/Der.h"

namespace lumvane::certificates {
namespace {

using testing::bytesOf;
using testing::hex;
using testing::join;

core::WallTime utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    // The parameter `year` hides the chrono type of the same name, so the type is written in full
    // here.
    return sys_days{std::chrono::year{year} / month / day} + hours(hour) + minutes(minute) + seconds(second);
}

// One row of the table below: `written` is computed as the table is built, and `expected` is hex
// text that is decoded for the comparison.
struct Golden {
    const char* what;
    der::Bytes written;
    const char* expected;
};

TEST(DerTest, WritesTheGoldenBytes) {
    // Lengths up to 127 take one octet; above that the first octet is 0x80 plus the number that
    // follow, so 256 gives 82 01 00. An integer whose top bit is set gets a leading 00 to stay
    // positive. The first two arcs of an identifier share one number: 2.999 gives 2 * 40 + 999 =
    // 1079, or 8 * 128 + 55, written 88 37. Empty or non-numeric arcs are skipped. Years 1950 to
    // 2049 use the two-digit form, others the four-digit one.
    const Golden cases[] = {
        {"length 0", der::lengthBytes(0), "00"},
        {"length 127", der::lengthBytes(127), "7F"},
        {"length 128", der::lengthBytes(128), "81 80"},
        {"length 255", der::lengthBytes(255), "81 FF"},
        {"length 256", der::lengthBytes(256), "82 01 00"},
        {"length 65536", der::lengthBytes(65536), "83 01 00 00"},
        {"magnitude 00 00 05", der::unsignedInteger(hex("00 00 05")), "02 01 05"},
        {"empty magnitude", der::unsignedInteger({}), "02 01 00"},
        {"all-zero magnitude", der::unsignedInteger(hex("00 00 00")), "02 01 00"},
        {"magnitude FF", der::unsignedInteger(hex("FF")), "02 02 00 FF"},
        {"integer 0", der::integer(0), "02 01 00"},
        {"integer 2", der::integer(2), "02 01 02"},
        {"integer 128", der::integer(128), "02 02 00 80"},
        {"integer 256", der::integer(256), "02 02 01 00"},
        {"rsaEncryption", der::objectIdentifier("1.2.840.113549.1.1.1"), "06 09 2A 86 48 86 F7 0D 01 01 01"},
        {"sha384WithRSA", der::objectIdentifier("1.2.840.113549.1.1.12"), "06 09 2A 86 48 86 F7 0D 01 01 0C"},
        {"commonName", der::objectIdentifier("2.5.4.3"), "06 03 55 04 03"},
        {"serverAuth", der::objectIdentifier("1.3.6.1.5.5.7.3.1"), "06 08 2B 06 01 05 05 07 03 01"},
        {"two dots in a row", der::objectIdentifier("2..5.4.3"), "06 03 55 04 03"},
        {"an arc that is no number", der::objectIdentifier("2.5.x.4.3"), "06 03 55 04 03"},
        {"a single arc", der::objectIdentifier("2"), "06 00"},
        {"first arcs past 127", der::objectIdentifier("2.999.3"), "06 03 88 37 03"},
        {"utf8 string", der::utf8String("ab"), "0C 02 61 62"},
        {"empty sequence", der::sequence({}), "30 00"},
        {"set keeps its order", der::set({hex("02 01 02"), hex("02 01 01")}), "31 06 02 01 02 02 01 01"},
        {"constructed", der::constructed(0xA3, {hex("05 00")}), "A3 02 05 00"},
        {"UTCTime", der::time(utc(2026, 12, 14, 20, 21, 5)), "17 0D 32 36 31 32 31 34 32 30 32 31 30 35 5A"},
        {"last second of 2049", der::time(utc(2049, 12, 31, 23, 59, 59)),
         "17 0D 34 39 31 32 33 31 32 33 35 39 35 39 5A"},
        {"first second of 2050", der::time(utc(2050, 1, 1, 0, 0, 0)),
         "18 0F 32 30 35 30 30 31 30 31 30 30 30 30 30 30 5A"},
        {"1950 is UTCTime", der::time(utc(1950, 1, 1, 0, 0, 0)),
         "17 0D 35 30 30 31 30 31 30 30 30 30 30 30 5A"},
        {"1949 is GeneralizedTime", der::time(utc(1949, 12, 31, 23, 59, 59)),
         "18 0F 31 39 34 39 31 32 33 31 32 33 35 39 35 39 5A"},
    };
    for (const Golden& golden : cases)
        EXPECT_EQ(golden.written, hex(golden.expected)) << golden.what;
}

TEST(DerTest, TimeDropsFractionsOfASecond) {
    // At 999 milliseconds rounding would give second 6, so equality with second 5 shows that the
    // fraction is cut off.
    const auto date = utc(2026, 12, 14, 20, 21, 5) + std::chrono::milliseconds(999);
    EXPECT_EQ(der::time(date), der::time(utc(2026, 12, 14, 20, 21, 5)));
}

TEST(DerTest, LengthOctetsFollowTheContentSize) {
    // The tag and a single length octet make up the 2; one more content byte, as in the next case,
    // adds a second length octet.
    EXPECT_EQ(der::encode(0x04, der::Bytes(127)).size(), 2u + 127);
    const der::Bytes edge = der::encode(0x04, der::Bytes(128));
    EXPECT_EQ(der::Bytes(edge.begin(), edge.begin() + 3), hex("04 81 80"));
    const der::Bytes big = der::encode(0x04, der::Bytes(256));
    EXPECT_EQ(der::Bytes(big.begin(), big.begin() + 4), hex("04 82 01 00"));
}

TEST(DerTest, SerialOfSixteenBytesWithAHighFirstByte) {
    der::Bytes serial(16, 0x11);
    serial[0] = 0x9C;
    const der::Bytes written = der::unsignedInteger(serial);
    // The first byte 9C has its top bit set, so a 00 goes in front and the length becomes 17,
    // which is hex 11. That it equals the fill byte of the serial is chance.
    EXPECT_EQ(written, join({hex("02 11 00"), serial}));
}

TEST(DerTest, ReadsElements) {
    // The length 2 is written in the long form, 81 02, though one octet would do; the reader
    // accepts it. The final FF lies outside the element and must come back as the rest.
    const der::Bytes input = hex("04 81 02 01 02 FF");
    const auto octets = der::read(input);
    ASSERT_TRUE(octets);
    EXPECT_EQ(octets->element, (der::Element{0x04, hex("01 02")}));
    EXPECT_EQ(der::Bytes(octets->rest.begin(), octets->rest.end()), hex("FF"));

    const der::Bytes two = hex("02 01 05 05 00");
    // `readOne` wants exactly one element and refuses bytes after it, while `readAll` takes the
    // same input as a list.
    EXPECT_FALSE(der::readOne(two));
    const auto both = der::readAll(two);
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, (std::vector<der::Element>{{0x02, hex("05")}, {0x05, {}}}));
    // Empty input is a valid list of no elements, whereas `read` fails on it.
    EXPECT_EQ(der::readAll({}), std::vector<der::Element>{});
}

TEST(DerTest, RefusesMalformedElements) {
    // The five-octet length is refused for its size alone: its value is 1 and one content byte is
    // present. In the last case, adding the 6 header bytes to the length in 32 bits would wrap to
    // 5 and seem to fit.
    const char* cases[] = {
        "",                         // nothing
        "30",                       // no length
        "30 80 00 00",              // indefinite form
        "04 05 01 02",              // declared 5 bytes, 2 present
        "04 85 00 00 00 00 01 00",  // five length octets
        "04 82 01",                 // length octets missing
        "04 84 FF FF FF FF 00",     // a length far beyond the bytes
    };
    for (const char* bytes : cases)
        EXPECT_FALSE(der::read(hex(bytes))) << bytes;
    // A good first element does not save the list: the second declares five bytes and has one.
    EXPECT_FALSE(der::readAll(hex("02 01 05 04 05 01")));
}

TEST(DerTest, ReadsObjectIdentifierText) {
    struct Case {
        const char* bytes;
        std::optional<std::string> text;
    };
    // Each arc is read in groups of 7 bits, and a set top bit means that more follow. In the
    // 64-bit case 81 gives 1 bit, eight FF give 56 and 7F gives 7; starting with 83 adds one bit
    // too many.
    const Case cases[] = {
        {"06 03 55 1D 11", "2.5.29.17"},
        {"06 09 2A 86 48 86 F7 0D 01 01 01", "1.2.840.113549.1.1.1"},
        {"06 03 88 37 03", "2.999.3"},
        {"06 04 55 1D 11 86", "2.5.29.17"},  // an arc cut off at the end is left out
        {"06 00", std::nullopt},
        {"04 03 55 1D 11", std::nullopt},
        // An arc of 64 bits still reads; one of 65 bits makes the identifier unreadable.
        {"06 0B 2A 81 FF FF FF FF FF FF FF FF 7F", "1.2.18446744073709551615"},
        {"06 0B 2A 83 FF FF FF FF FF FF FF FF 7F", std::nullopt},
        {"06 0D 2A FF FF FF FF FF FF FF FF FF FF FF 7F", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto element = der::readOne(hex(c.bytes));
        // Every row is a well-formed element, even those without text, so a failure here points to
        // the reader and not to the identifier decoding.
        ASSERT_TRUE(element) << c.bytes;
        EXPECT_EQ(der::objectIdentifierText(*element), c.text) << c.bytes;
    }
}

TEST(DerTest, IdentifiersRoundTrip) {
    for (const char* oid :
         {"1.2.840.113549.1.1.12", "2.5.29.30", "1.3.132.0.35", "1.2.18446744073709551615"}) {
        const auto element = der::readOne(der::objectIdentifier(oid));
        ASSERT_TRUE(element);
        EXPECT_EQ(der::objectIdentifierText(*element), oid);
    }
    // An arc written past 64 bits does not read as a number and is skipped.
    EXPECT_EQ(der::objectIdentifier("1.2.18446744073709551616.5"), der::objectIdentifier("1.2.5"));
    // With `ab` skipped only 1.2 is left, which is the single byte 1 * 40 + 2 = 42, or 2A.
    EXPECT_EQ(der::objectIdentifier("1.2.ab"), bytesOf(std::string("\x06\x01\x2A", 3)));
}

}  // namespace
}  // namespace lumvane::certificates
