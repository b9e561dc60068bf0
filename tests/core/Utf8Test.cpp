/*
 * Holds the UTF-8 functions to one strict idea of well-formed text. Each byte sequence in the
 * table goes through validation, both forms of decoding and replacement, so they can't drift apart
 * on what they accept. A second test reads single scalars at byte offsets within longer text.
 */
#include <gtest/gtest.h>

#include "base/Utf8.h"

namespace lumvane::core {
namespace {

TEST(Utf8, StrictReadingOfEachKindOfSequence) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::optional<std::u32string> scalars;  // nothing: not well-formed
        std::string_view replaced;
    };
    // Each rejected byte gets its own U+FFFD (EF BF BD), so the three bytes of a surrogate give
    // three of them, not one. Some literals are split because a hex escape takes every hex digit
    // that follows: "\x80b" would be read as one escape.
    const Case cases[] = {
        {"empty", "", U"", ""},
        {"one to four bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"largest scalar", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"overlong", "\xC0\xAF", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong three bytes", "\xE0\x80\xAF", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut short at the end", "x\xE2\x82", std::nullopt, "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lone continuation",
         "a\x80"
         "b",
         std::nullopt,
         "a\xEF\xBF\xBD"
         "b"},
        {"lead without continuation",
         "\xC3"
         "a",
         std::nullopt,
         "\xEF\xBF\xBD"
         "a"},
        {"no lead byte", "\xFF", std::nullopt, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.bytes), c.scalars.has_value());
        EXPECT_EQ(decodeUtf8(c.bytes), c.scalars);
        EXPECT_EQ(decodeUtf8(asBytes(c.bytes)), c.scalars);
        EXPECT_EQ(replacingInvalidUtf8(c.bytes), c.replaced);
    }
}

TEST(Utf8, ScalarAtReadsOneSequenceInsideLongerText) {
    // The bytes are "a" at 0, the euro sign at 1 to 3 and an unfinished sequence at 4 and 5.
    const std::string_view text = "a\xE2\x82\xAC\xE2\x82";
    EXPECT_EQ(utf8ScalarAt(text, 0)->length, 1u);
    const auto euro = utf8ScalarAt(text, 1);
    ASSERT_TRUE(euro);
    EXPECT_EQ(euro->scalar, U'\u20AC');
    EXPECT_EQ(euro->length, 3u);
    EXPECT_FALSE(utf8ScalarAt(text, 2));  // a continuation byte
    EXPECT_FALSE(utf8ScalarAt(text, 4));  // cut short by the end
}

}  // namespace
}  // namespace lumvane::core
