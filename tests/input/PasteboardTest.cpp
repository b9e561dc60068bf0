#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "input/Pasteboard.h"
#include "support/TempFolder.h"

namespace lumvane::input {
namespace {

// The tool beside the application in the build, or in libexec/lumvane once installed; a file that
// cannot run does not count.
TEST(PasteboardTest, TheToolIsFoundBesideTheApplicationOrWhereTheInstallPutsIt) {
    lumvane::testing::TempFolder root;
    const auto place = [&root](const std::string& path, mode_t mode) {
        std::filesystem::create_directories(std::filesystem::path(root.file(path)).parent_path());
        std::ofstream(root.file(path)) << "#!/bin/sh\n";
        ::chmod(root.file(path).c_str(), mode);
    };
    place("build/clippen", 0755);
    place("usr/libexec/lumvane/clippen", 0755);
    place("plain/clippen", 0644);
    EXPECT_EQ(Pasteboard::findTool(root.file("build/lumvane")), root.file("build/clippen"));
    EXPECT_EQ(Pasteboard::findTool(root.file("usr/bin/lumvane")), root.file("usr/libexec/lumvane/clippen"));
    EXPECT_EQ(Pasteboard::findTool(root.file("plain/lumvane")), std::nullopt);
}

}  // namespace
}  // namespace lumvane::input
