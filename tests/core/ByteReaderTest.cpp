/*
 * Reads integers of one to eight bytes at an offset, in either byte order, and checks that a read
 * which does not fit gives an empty optional.
 */
#include <gtest/gtest.h>

#include "base/ByteReader.h"

namespace lumvane::core {
namespace {

TEST(ByteReader, ReadsInsideTheBytesAndFailsPastTheirEnd) {
    const Bytes bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    const ByteReader reader(bytes);
    struct Case {
        const char* name;
        std::size_t at;
        std::size_t count;
        std::optional<std::uint64_t> little;
        std::optional<std::uint64_t> big;
    };
    // Offsets count from zero, so bytes 1 and 2 are 02 03: 0x0302 little-endian and 0x0203
    // big-endian. The row near SIZE_MAX guards against overflow: offset plus count wraps round to
    // 2, which a plain sum check would accept.
    const Case cases[] = {
        {"one byte", 0, 1, 0x01, 0x01},
        {"two bytes", 1, 2, 0x0302, 0x0203},
        {"eight bytes", 1, 8, 0x0908070605040302, 0x0203040506070809},
        {"the last byte", 8, 1, 0x09, 0x09},
        {"one byte past the end", 8, 2, std::nullopt, std::nullopt},
        {"at the end", 9, 1, std::nullopt, std::nullopt},
        {"far past the end", SIZE_MAX - 1, 4, std::nullopt, std::nullopt},
        {"no bytes", 0, 0, std::nullopt, std::nullopt},
        {"more than eight", 0, 9, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.littleEndian(c.at, c.count), c.little);
        EXPECT_EQ(reader.bigEndian(c.at, c.count), c.big);
    }
    EXPECT_EQ(reader.u8(8), 0x09);
    EXPECT_EQ(reader.u16le(7), 0x0908);
    // Four bytes from offset 5 end exactly at the last byte, offset 8; starting at 6 would need
    // one more.
    EXPECT_EQ(reader.u32le(5), 0x09080706u);
    EXPECT_FALSE(reader.u32le(6));
    EXPECT_EQ(reader.u64le(1), 0x0908070605040302u);
    EXPECT_FALSE(ByteReader(ByteView()).u8(0));
}

}  // namespace
}  // namespace lumvane::core
