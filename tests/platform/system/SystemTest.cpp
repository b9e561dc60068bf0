#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/system/AtomicFile.h"
#include "platform/system/PlatformRoot.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

using testing::TempFolder;

TEST(AtomicFile, ReplacesWholeAndFailsWithoutTouchingTheOld) {
    TempFolder folder;
    const auto path = folder.file("item");
    ASSERT_TRUE(writeFileAtomically(path, "old", 0600).ok());
    ASSERT_TRUE(writeFileAtomically(path, "new", 0600).ok());
    EXPECT_EQ(readWholeFile(path).value(), "new");
    const auto missing = writeFileAtomically(folder.file("absent/item"), "x", 0600);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(readWholeFile(folder.file("nothing")).error(), ENOENT);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(PlatformRoot, MacPathsMoveUnderTheRoot) {
    ::setenv("LUMVANE_PLATFORM_ROOT", "/tmp/root/", 1);
    EXPECT_EQ(platformPath("/usr/bin/xcode-select"), "/tmp/root/usr/bin/xcode-select");
    EXPECT_EQ(platformPath("/Applications/Xcode.app/Contents/Developer"),
              "/tmp/root/Applications/Xcode.app/Contents/Developer");
    ::unsetenv("LUMVANE_PLATFORM_ROOT");
    EXPECT_FALSE(platformRoot().empty());
    EXPECT_NE(platformRoot(), "/tmp/root");
}

}  // namespace
}  // namespace lumvane::platform
