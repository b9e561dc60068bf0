/*
 * Opens device sets in temporary folders and checks what ends up on disk. One test opens an empty
 * folder twice: the first time fills it with a default set, the second must find the same devices.
 * Another reads each device type's capabilities file back through libplist and compares it with
 * the screen the type declares. The last checks that a set file which cannot be parsed makes
 * opening fail and stays as it was. Each test has a folder of its own, so no state passes between
 * them.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include "platform/simulator/DeviceSet.h"
#include "platform/system/AtomicFile.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

using testing::TempFolder;

// Gives a number as double whether the plist holds it as a real or as an integer, so that one
// comparison serves width, height and scale.
double capability(plist_t root, const char* key) {
    plist_t dimensions =
        plist_dict_get_item(plist_dict_get_item(root, "capabilities"), "ScreenDimensionsCapability");
    plist_t value = plist_dict_get_item(dimensions, key);
    if (plist_get_node_type(value) == PLIST_REAL) {
        double real = 0;
        plist_get_real_val(value, &real);
        return real;
    }
    uint64_t whole = 0;
    plist_get_uint_val(value, &whole);
    return static_cast<double>(whole);
}

TEST(DeviceSet, FreshFolderGetsTheDefaultSetAndKeepsIt) {
    TempFolder folder;
    auto set = DeviceSet::open(folder.path());
    ASSERT_TRUE(set) << set.error();
    ASSERT_EQ(set->devices().size(), 4u);
    int booted = 0;
    for (const auto& device : set->devices())
        booted += device.isBooted ? 1 : 0;
    EXPECT_EQ(booted, 1);
    EXPECT_TRUE(set->devices().front().isBooted);
    EXPECT_EQ(DeviceSet::deviceType(set->devices().front().deviceTypeIdentifier)->productFamily, "iPhone");
    for (const auto& device : set->devices()) {
        const auto keyboards = readWholeFile(set->dataPath(device.udid) +
                                             "/Library/Preferences/com.apple.keyboard.preferences.plist");
        ASSERT_TRUE(keyboards);
        EXPECT_NE(keyboards->find("<string>en_US@sw=QWERTY;hw=Automatic</string>"), std::string::npos);
    }

    auto again = DeviceSet::open(folder.path());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->devices().size(), 4u);
    // An identifier that stays the same shows that the second open read the stored set: a set made
    // anew could have four devices too.
    EXPECT_EQ(again->devices()[1].udid, set->devices()[1].udid);
}

TEST(DeviceSet, TypesCarryTheirScreenInCapabilities) {
    TempFolder folder;
    auto set = DeviceSet::open(folder.path());
    ASSERT_TRUE(set);
    for (const auto& type : DeviceSet::deviceTypes()) {
        SCOPED_TRACE(type.name);
        const auto text = readWholeFile(set->bundlePath(type) + "/Contents/Resources/capabilities.plist");
        ASSERT_TRUE(text);
        plist_t root = nullptr;
        plist_from_xml(text->data(), static_cast<uint32_t>(text->size()), &root);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(capability(root, "main-screen-width"), type.screens.front().width);
        EXPECT_EQ(capability(root, "main-screen-height"), type.screens.front().height);
        EXPECT_EQ(capability(root, "main-screen-scale"), type.screens.front().scale);
        plist_free(root);
    }
}

TEST(DeviceSet, UnreadableSetIsReportedNotReplaced) {
    TempFolder folder;
    ASSERT_TRUE(writeFileAtomically(folder.file("device_set.json"), "{not json", 0600));
    EXPECT_FALSE(DeviceSet::open(folder.path()));
    // The refused file must keep its bytes; a default set written over it would lose the user's
    // devices.
    EXPECT_EQ(readWholeFile(folder.file("device_set.json")).value(), "{not json");
}

}  // namespace
}  // namespace lumvane::platform
