/*
 * Checks the two lookups from keyboard usage codes: keyForUsage gives a key and the text it types,
 * with or without shift, and modifierForUsage names a modifier. The two share the codes between
 * them: 0xE1 is refused by the first and known to the second, and 0x04 the other way round.
 */
#include <gtest/gtest.h>

#include "platform/simulator/runtime/KeyUsage.h"

namespace lumvane::platform {
namespace {

TEST(KeyUsage, TypesWithTheUsKeyboard) {
    struct Case {
        std::uint16_t usage;
        bool shifted;
        int key;
        const char* text;
    };
    // Shift changes the text and may change the key: 0x1E with shift is Key_Exclam, while 0x04
    // stays Key_A.
    const Case cases[] = {
        {0x04, false, Qt::Key_A, "a"},        {0x04, true, Qt::Key_A, "A"},
        {0x1D, false, Qt::Key_Z, "z"},        {0x1E, true, Qt::Key_Exclam, "!"},
        {0x27, false, Qt::Key_0, "0"},        {0x38, true, Qt::Key_Question, "?"},
        {0x2C, false, Qt::Key_Space, " "},    {0x28, false, Qt::Key_Return, "\r"},
        {0x2A, false, Qt::Key_Backspace, ""}, {0x50, false, Qt::Key_Left, ""},
        {0x34, true, Qt::Key_QuoteDbl, "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        const auto stroke = keyForUsage(c.usage, c.shifted);
        ASSERT_TRUE(stroke);
        EXPECT_EQ(stroke->key, c.key);
        EXPECT_EQ(stroke->text, QString::fromLatin1(c.text));
    }
    EXPECT_FALSE(keyForUsage(0x00, false));
    EXPECT_FALSE(keyForUsage(0xE1, false));
}

TEST(KeyUsage, ModifiersOnBothSides) {
    EXPECT_EQ(modifierForUsage(0xE1), KeyModifier::Shift);
    EXPECT_EQ(modifierForUsage(0xE5), KeyModifier::Shift);
    EXPECT_EQ(modifierForUsage(0xE2), KeyModifier::Option);
    EXPECT_EQ(modifierForUsage(0xE7), KeyModifier::Command);
    EXPECT_FALSE(modifierForUsage(0x04));
}

}  // namespace
}  // namespace lumvane::platform
