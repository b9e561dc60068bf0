/*
 * Pins down the exact credits text, which is built by asking a reader function for named bundle
 * files. One run reads real files from a temporary folder and the other gets nothing back for any
 * name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "model/AboutCredits.h"
#include "model/ModelFixtures.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

constexpr const char* kVideoLine = "Video travels to browsers over WebRTC, sent with GStreamer.";
constexpr const char* kUpdatesLine = "Updates are checked against a signed feed with OpenSSL.";

TEST(AboutCredits, FilesAreTrimmedAndAMissingOneLeavesItsGap) {
    const InEnglish english;
    testing::TempFolder folder;
    std::ofstream(folder.file("video-version.txt")) << "\n\n  GStreamer 1.22  \n\n";
    std::ofstream(folder.file("updates-licence.txt")) << "Apache License 2.0\n";
    std::ofstream(folder.file("video-licence.txt"), std::ios::binary) << "LGPL \xff\xfe";  // not UTF-8
    const auto read = [&](std::string_view name) { return readBundleText(folder.path(), name); };
    // Five parts are joined by blank lines. The unreadable video licence counts as empty text but
    // keeps its place, so four newlines stand between the version and the updates line.
    EXPECT_EQ(aboutCredits(read), std::string(kVideoLine) + "\n\nGStreamer 1.22\n\n\n\n" + kUpdatesLine +
                                      "\n\nApache License 2.0");

    const auto none = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    // With three empty parts, six newlines separate the two fixed lines and two end the text.
    EXPECT_EQ(aboutCredits(none), std::string(kVideoLine) + "\n\n\n\n\n\n" + kUpdatesLine + "\n\n");
}

}  // namespace
}  // namespace lumvane::shell
