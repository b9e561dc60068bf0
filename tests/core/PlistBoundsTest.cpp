#include <gtest/gtest.h>
#include <plist/plist.h>

#include <string>
#include <vector>

#include "base/PlistBounds.h"

namespace lumvane::core {
namespace {

std::string nestedXml(int arrays) {
    std::string text =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "x.dtd"><plist version="1.0">)";
    for (int i = 0; i < arrays; ++i)
        text += "<array>";
    text += "<true/>";
    for (int i = 0; i < arrays; ++i)
        text += "</array>";
    return text + "</plist>";
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A binary property list of `objects`, each given as its marker and references (one byte each),
// with `top` as its top object; offsets take two bytes.
Bytes binaryList(const std::vector<std::vector<std::uint8_t>>& objects, std::uint8_t top = 0) {
    Bytes bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint8_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
        offsets.push_back(static_cast<std::uint8_t>(bytes.size()));
        bytes.insert(bytes.end(), object.begin(), object.end());
    }
    const std::size_t table = bytes.size();
    bytes.insert(bytes.end(), offsets.begin(), offsets.end());
    Bytes trailer(32, 0);
    trailer[6] = 2;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = static_cast<std::uint8_t>(objects.size());
    trailer[23] = top;
    trailer[30] = static_cast<std::uint8_t>(table >> 8);
    trailer[31] = static_cast<std::uint8_t>(table);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

// `count` arrays, each holding the next; the last holds a true.
Bytes nestedBinary(int count) {
    std::vector<std::vector<std::uint8_t>> objects;
    for (int i = 0; i < count; ++i)
        objects.push_back({0xA1, static_cast<std::uint8_t>(i + 1)});
    objects.push_back({0x09});
    return binaryList(objects);
}

bool parses(const Bytes& bytes) {
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                      &root);
    const bool parsed = root != nullptr;
    plist_free(root);
    return parsed;
}

TEST(PlistBoundsTest, NestingIsCountedBeforeTheParserRecurses) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool within;
    };
    const std::string comment =
        "<plist><array><!-- <array><array><array> "
        "--><string><![CDATA[<array><array>]]></string></array></plist>";
    const Case cases[] = {
        // The plist tag is a level too: 63 arrays fill 64.
        {"xml 63 deep", bytesOf(nestedXml(63)), true},
        {"xml 64 deep", bytesOf(nestedXml(64)), false},
        {"xml 200,000 deep", bytesOf(nestedXml(200'000)), false},
        {"xml comments and data", bytesOf(comment), true},
        {"binary 63 deep", nestedBinary(63), true},
        {"binary 64 deep", nestedBinary(64), false},
        {"binary 250 deep", nestedBinary(250), false},
        // A dictionary whose key and value are one shared string: no cycle.
        {"binary shared leaf", binaryList({{0xD1, 1, 1}, {0x51, 'a'}}), true},
        {"binary self-reference", binaryList({{0xA1, 0}}), false},
        {"binary cycle of two", binaryList({{0xA1, 1}, {0xA1, 0}}), false},
        {"binary reference past the objects", binaryList({{0xA1, 7}}), false},
        {"binary top past the objects", binaryList({{0x09}}, 3), false},
        {"binary cut short", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x09}, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(isWithinPlistBounds(each.bytes), each.within);
        // Whatever passes is safe to parse, and every well-formed list here that passes parses.
        if (each.within) {
            EXPECT_TRUE(parses(each.bytes));
        }
    }
}

TEST(PlistBoundsTest, SharedObjectsCountOnEveryPathThatReachesThem) {
    // Object 1 is a 40-deep chain shared by a 30-deep one above it: only the joined path is 70 deep.
    std::vector<std::vector<std::uint8_t>> objects = {{0xA2, 1, 41}};
    for (int i = 1; i <= 40; ++i)
        objects.push_back({0xA1, static_cast<std::uint8_t>(i + 1)});
    objects.back() = {0x09};
    for (int i = 41; i < 70; ++i)
        objects.push_back({0xA1, static_cast<std::uint8_t>(i + 1)});
    objects.back() = {0xA1, 1};
    EXPECT_FALSE(isWithinPlistBounds(binaryList(objects)));
    EXPECT_TRUE(isWithinPlistBounds(binaryList(objects), PlistBounds{1'048'576, 80}));
}

TEST(PlistBoundsTest, LongerThanAllowedIsRefusedWhateverItHolds) {
    const Bytes bytes = bytesOf(nestedXml(1));
    EXPECT_TRUE(isWithinPlistBounds(bytes, PlistBounds{bytes.size(), 64}));
    EXPECT_FALSE(isWithinPlistBounds(bytes, PlistBounds{bytes.size() - 1, 64}));
}

}  // namespace
}  // namespace lumvane::core
