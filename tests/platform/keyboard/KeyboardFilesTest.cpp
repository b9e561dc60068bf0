// The runtime's keyboard files: laid out under a runtime root, named by a device's preferences,
// and typed through by the device's keyboard.
#include <gtest/gtest.h>

#include "platform/keyboard/BuiltInLayouts.h"
#include "platform/keyboard/DeviceKeyboard.h"
#include "platform/keyboard/KeyTranslator.h"
#include "platform/keyboard/KeyboardFiles.h"
#include "platform/keyboard/UchrWriter.h"
#include "platform/system/AtomicFile.h"
#include "support/TempFolder.h"

namespace lumvane::platform::keyboard {
namespace {

// Every test starts with the built-in layouts laid out under root() and no preferences under
// data(), so it writes the ones it needs. Both lie in the test's own temporary folder.
class KeyboardFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(layOutKeyboardLayouts(root())); }

    std::string root() const { return folder_.file("root"); }
    std::string data() const { return folder_.file("data"); }

    // The name of the built-in layout whose data `bytes` is, or "none".
    static std::string layoutOf(const std::vector<std::uint8_t>& bytes) {
        for (const auto& layout : builtInLayouts()) {
            // Whole data is compared, so one differing byte is enough for "none", and so is the
            // empty result of a failed read.
            if (writeUchr(layout.description) == bytes)
                return layout.name;
        }
        return "none";
    }

    testing::TempFolder folder_;
};

TEST_F(KeyboardFiles, PreferencesNameTheLayoutTheHostWouldChoose) {
    struct Case {
        const char* name;
        const char* keyboard;
        const char* locale;
        const char* layout;
    };
    // An hw option that names a layout wins over the sw mode; with Automatic the mode decides, so
    // QWERTZ gives German and an unmatched AZERTY gives U.S. A named layout without a file gives
    // no data and does not fall back to U.S.
    const Case cases[] = {
        {"a fresh device", "en_US@sw=QWERTY;hw=Automatic", "en_US", "U.S."},
        {"the hw option names the layout", "fr_FR@sw=AZERTY;hw=German", "fr_FR", "German"},
        {"an automatic keyboard goes by its mode", "de_DE@sw=QWERTZ;hw=Automatic", "de_DE", "German"},
        {"a mode no layout matches types U.S.", "fr_FR@sw=AZERTY;hw=Automatic", "fr_FR", "U.S."},
        {"the hw option names a layout with no file", "en_US@hw=Dvorak", "en_US", "none"},
        {"emoji is skipped for the locale", "emoji@sw=Emoji", "de_AT", "German"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the preferences of the case before.
        ASSERT_TRUE(writeKeyboardPreferences(data(), c.keyboard, c.locale));
        EXPECT_EQ(layoutOf(readDeviceLayout(data(), root())), c.layout);
    }
}

TEST_F(KeyboardFiles, NothingWithoutPreferencesOrLists) {
    EXPECT_TRUE(readDeviceLayout(data(), root()).empty());
    ASSERT_TRUE(writeKeyboardPreferences(data(), kDefaultKeyboard, kDefaultLocale));
    // The preferences exist by now, so the empty result comes from the root without layouts.
    EXPECT_TRUE(readDeviceLayout(data(), folder_.file("elsewhere")).empty());
    ASSERT_TRUE(writeFileAtomically(data() + std::string(kGlobalPreferences), "not a list", 0600));
    // The first file is no property list at all; this one is well formed but has an array at the
    // top where keys are looked up.
    ASSERT_TRUE(
        writeFileAtomically(data() + std::string(kKeyboardPreferences), "<plist><array/></plist>", 0600));
    EXPECT_TRUE(readDeviceLayout(data(), root()).empty());
}

TEST_F(KeyboardFiles, DeviceKeyboardFollowsItsPreferencesAndKeepsDeadKeys) {
    // Made once, before any preferences exist; the writes below must reach this same object.
    DeviceKeyboard keyboard(data(), root());
    // No preferences: the U.S. keys.
    EXPECT_EQ(keyboard.press(0x1C, 0), u"y");
    ASSERT_TRUE(writeKeyboardPreferences(data(), kDefaultKeyboard, kDefaultLocale));
    // No text yet: the object itself remembers the dead key for the next press.
    EXPECT_EQ(keyboard.press(0x08, kModifierOption), std::nullopt);
    EXPECT_EQ(keyboard.press(0x08, 0), u"é");
    EXPECT_EQ(keyboard.press(0x2A, 0), u"\b");
    ASSERT_TRUE(writeKeyboardPreferences(data(), "de_DE@sw=QWERTZ;hw=German", "de_DE"));
    // The key that gave y above now gives z, so the new preferences took effect without a new
    // keyboard.
    EXPECT_EQ(keyboard.press(0x1C, 0), u"z");
    EXPECT_EQ(keyboard.press(0x35, 0), std::nullopt);
    EXPECT_EQ(keyboard.press(0x2C, 0), u"^");
}

}  // namespace
}  // namespace lumvane::platform::keyboard
