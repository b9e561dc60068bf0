#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/system/AtomicFile.h"
#include "platform/system/InstallFolders.h"
#include "platform/system/PlatformRoot.h"
#include "platform/system/StaleItems.h"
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

// What a crashed run left: its items go once nothing was written in them for the idle time; a
// folder counts as written while any item in it is, and links and other names stay.
TEST(StaleItems, OnlyIdleItemsOfTheirNameGo) {
    namespace fs = std::filesystem;
    TempFolder folder;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const auto make = [&](const std::string& name, bool isFolder, bool isOld, bool freshInside = false) {
        const fs::path path = folder.file(name);
        if (isFolder) {
            fs::create_directory(path);
            std::ofstream(path / "archive.ipa") << "x";
            if (isOld && !freshInside)
                fs::last_write_time(path / "archive.ipa", old);
        } else {
            std::ofstream(path) << "x";
        }
        if (isOld)
            fs::last_write_time(path, old);
    };
    make("lumvane-upload-OLD", true, true);
    make("lumvane-upload-NEW", true, false);
    make("lumvane-recording-BUSY", true, true, true);
    make("lumvane-recording-OLD", true, true);
    make("other-OLD", true, true);
    make("data.json.new-Ab12Cd", false, true);
    fs::create_symlink(folder.file("other-OLD"), folder.file("lumvane-upload-LINK"));
    const auto matches = [](std::string_view name) {
        return name.starts_with("lumvane-") || name.find(".new-") != std::string_view::npos;
    };
    EXPECT_EQ(sweepStaleItems(folder.path(), matches, std::chrono::hours(1)), 3u);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"lumvane-upload-NEW", "lumvane-recording-BUSY", "other-OLD",
                                           "lumvane-upload-LINK"}));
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

TEST(InstallFolders, AnInstalledCopyLooksAroundItsProgramAndABuildFolderNamesItsOwn) {
    TempFolder prefix;
    const auto installed = installFoldersOf(prefix.file("bin/lumvane"));
    EXPECT_EQ(installed.program, prefix.file("bin/lumvane"));
    EXPECT_EQ(installed.resources, prefix.file("share/lumvane"));
    EXPECT_EQ(installed.platformRoot, prefix.file("lib/lumvane/platform-root"));
    EXPECT_EQ(installed.desktopEntry, prefix.file("share/applications/lumvane.desktop"));

    // Found from a program deep in the build folder; a name it leaves out keeps its installed
    // place, and a line that names nothing is passed over.
    TempFolder build;
    std::filesystem::create_directories(build.file("tests/shell"));
    std::ofstream(build.file(kBuildFoldersFile)) << "resources=/src/resources\nnonsense\nplatform-root=\n"
                                                    "platform-root=/build/platform-root\n";
    const auto built = installFoldersOf(build.file("tests/shell/shell_tests"));
    EXPECT_EQ(built.resources, "/src/resources");
    EXPECT_EQ(built.platformRoot, "/build/platform-root");
    EXPECT_EQ(built.desktopEntry, build.file("tests/share/applications/lumvane.desktop"));
}

// What the application reads from this build folder is there: the page, its texts, the credits,
// the runtime's root and the desktop entry the login item copies.
TEST(InstallFolders, ThisBuildNamesWhatTheApplicationReads) {
    const auto& folders = installFolders();
    for (const auto& path :
         {folders.resources + "/web/index.html", folders.resources + "/texts/plurals/es.json",
          folders.resources + "/credits/video-licence.txt",
          folders.platformRoot + "/Applications/Xcode.app/Contents/Info.plist", folders.desktopEntry}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
}

}  // namespace
}  // namespace lumvane::platform
