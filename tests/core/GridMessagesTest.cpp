/*
 * Pins down how grid colours and page grids are written as text. The colour tests go from enum to
 * text and back, then check how channel fractions become hex digits. The grid test feeds JSON
 * bodies to the decoder, which answers with a whole PageGrid or with nothing, and finally turns a
 * grid back into JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/GridColor.h"
#include "core/PageGrid.h"

namespace lumvane::core {
namespace {

TEST(GridColor, RawValuesAreExactAndInListOrder) {
    const char* raws[] = {"red", "blue", "green", "black", "white"};
    // raws needs one entry for each element of kGridColors, in the same order, because the index
    // runs over kGridColors.
    for (std::size_t i = 0; i < kGridColors.size(); ++i) {
        EXPECT_EQ(rawValue(kGridColors[i]), raws[i]);
        EXPECT_EQ(gridColorFromRawValue(raws[i]), kGridColors[i]);
    }
    EXPECT_EQ(gridColorFromRawValue("Red"), std::nullopt);
    EXPECT_EQ(gridColorFromRawValue(""), std::nullopt);
    EXPECT_EQ(label(GridColor::black).key, "stage_simulator_msg_black");
    EXPECT_EQ(label(GridColor::white).text(Language::spanish), "Blanco");
    EXPECT_EQ(namedColor(GridColor::blue).name, "Osmira/GridBlue");
}

TEST(GridColor, WebCodesRoundEachChannelToTwoUpperCaseDigits) {
    // 0.05 * 255 is 12.75, which rounds to 13 and is written 0D.
    EXPECT_EQ(webColorCode(1.0, 0.0, 0.05), "#FF000D");
    // Channels outside 0 to 1 are clamped, so 1.5 gives FF and -0.2 gives 00; 0.5 * 255 is 127.5
    // and rounds up to 128, hex 80.
    EXPECT_EQ(webColorCode(1.5, -0.2, 0.5), "#FF0080");
    EXPECT_EQ(webColorCode(10 / 255.0, 171 / 255.0, 0.999), "#0AABFF");
}

TEST(GridColor, HexCodesComeFromTheLightColoursWithoutAlpha) {
    const auto& codes = gridHexCodes();
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes.at(GridColor::red), "#E5383B");
    EXPECT_EQ(codes.at(GridColor::black), "#000000");
    EXPECT_EQ(codes.at(GridColor::white), "#FFFFFF");
}

TEST(PageGrid, DecodesOnlyAWholeGridInRange) {
    struct Case {
        const char* body;
        std::optional<PageGrid> expected;
    };
    // Steps 2 and 200 are the accepted ends, 1 and 201 their rejected neighbours.
    // 18446744073709551615 is 2^64 - 1, which must be refused as too large and not wrap to a small
    // number. Colours keep the case they came in, and an extra key does no harm.
    const Case cases[] = {
        {R"({"on":true,"step":2,"color":"#ab12cd"})", PageGrid{true, 2, "#ab12cd"}},
        {R"({"on":false,"step":200,"color":"#AB12cD","extra":1})", PageGrid{false, 200, "#AB12cD"}},
        {R"({"on":true,"step":201,"color":"#AB12CD"})", std::nullopt},
        {R"({"on":true,"step":1,"color":"#AB12CD"})", std::nullopt},
        {R"({"on":true,"step":18446744073709551615,"color":"#AB12CD"})", std::nullopt},
        {R"({"on":true,"step":8.5,"color":"#AB12CD"})", std::nullopt},
        {R"({"on":true,"step":8,"color":"#AB12C"})", std::nullopt},
        {R"({"on":true,"step":8,"color":"#AB12CD0"})", std::nullopt},
        {R"({"on":true,"step":8,"color":"AB12CD"})", std::nullopt},
        {R"({"on":true,"step":8,"color":"#AB12CD "})", std::nullopt},
        {R"({"on":true,"step":8,"color":"#AB12CG"})", std::nullopt},
        {R"({"step":8,"color":"#AB12CD"})", std::nullopt},
        {R"({"on":1,"step":8,"color":"#AB12CD"})", std::nullopt},
        {R"({"on":true,"step":"8","color":"#AB12CD"})", std::nullopt},
        {R"({"on":true,"color":"#AB12CD"})", std::nullopt},
        {R"({"on":true,"step":8})", std::nullopt},
        {R"([true,8,"#AB12CD"])", std::nullopt},
        {"{", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(PageGrid::decodeRequest(asBytes(c.body)), c.expected);
    }
    // The keys come out as on, step, color; nlohmann's default object type would sort them by
    // name.
    EXPECT_EQ(PageGrid({true, 8, "#ab12cd"}).json().dump(), R"({"on":true,"step":8,"color":"#ab12cd"})");
}

}  // namespace
}  // namespace lumvane::core
