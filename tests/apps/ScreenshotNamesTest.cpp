// The names and sizes of screenshots: download names in local time, the attachment header, the
// picture scaled to points.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apps/DownloadName.h"
#include "apps/Screenshot.h"
#include "support/LocalZone.h"

namespace lumvane::apps {
namespace {

TEST(ScreenshotNames, DownloadNamesKeepLettersAndDigitsOfAnyScript) {
    // One simulator is reused and renamed for each row, so the rows differ only in the name.
    simulators::Simulator simulator;
    // A moment that is 14:05:09 on 1 March 2026 in a zone one hour east of Greenwich.
    const testing::LocalZone zone("CET-1");
    // The count is 13:05:09 UTC. POSIX zone strings count west as positive, so "CET-1" adds one
    // hour and gives 14.05.09 in the file names.
    const auto date = std::chrono::system_clock::from_time_t(1'772'370'309);
    struct Row {
        const char* name;
        const char* file;
    };
    // Each character that is neither letter nor digit turns into one "-": the slash, both quotes
    // and the check mark. Spaces stay.
    const Row rows[] = {
        {"iPhone 16 Pro/Max", "iPhone 16 Pro-Max 2026-03-01 14.05.09.png"},
        {"Ünïcode/Test", "Ünïcode-Test 2026-03-01 14.05.09.png"},
        {"Say \"hi\" 日本 ✓", "Say -hi- 日本 - 2026-03-01 14.05.09.png"},
    };
    for (const Row& row : rows) {
        simulator.name = row.name;
        EXPECT_EQ(downloadFileName(simulator.name, date, "png"), row.file) << row.name;
    }
    // The plain name falls back to base letters, Ü to U. The starred one escapes UTF-8 bytes, Ü as
    // %C3%9C, and even "-" and ".".
    EXPECT_EQ(contentDispositionHeader("Ünïcode-Test 2026-03-01 14.05.09.png"),
              "Content-Disposition: attachment; filename=\"Unicode-Test 2026-03-01 14.05.09.png\"; "
              "filename*=UTF-8''%C3%9Cn%C3%AFcode%2DTest%202026%2D03%2D01%2014%2E05%2E09%2Epng");
    // Outside ASCII and the double quote become "_" in the plain name.
    EXPECT_EQ(contentDispositionHeader("a\"日.png"),
              "Content-Disposition: attachment; filename=\"a__.png\"; filename*=UTF-8''a%22%E6%97%A5%2Epng");
}

TEST(ScreenshotNames, PicturesScaleToPointsOnlyAboveOnePixelPerPoint) {
    const imaging::Image picture = imaging::Image::make(1179, 2556);
    struct Row {
        double scale;
        int width;
        int height;
    };
    // 1179 / 2 is 589.5 and must round up to 590. Scales of 1 or less, zero included, keep the
    // full size, so nothing is enlarged or divided by zero.
    for (const Row& row : {Row{3, 393, 852}, Row{2, 590, 1278}, Row{1, 1179, 2556}, Row{0, 1179, 2556},
                           Row{0.5, 1179, 2556}}) {
        const auto shown = Screenshot::makeShown(picture, row.scale);
        ASSERT_TRUE(shown) << row.scale;
        EXPECT_EQ(shown->width, row.width) << row.scale;
        EXPECT_EQ(shown->height, row.height) << row.scale;
        // Decoding the result proves that the encoded picture has the reported width.
        const auto decoded = imaging::decodeImage(shown->image);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, row.width);
    }
}

// The tool writes into a folder only this user can enter, gone afterwards whatever the outcome.
TEST(ScreenshotCapture, TheToolWritesIntoAPrivateFolderOfItsOwn) {
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        std::string written;
        // Zero is no folder mode, so a failed lstat below fails the S_ISDIR check.
        mode_t folderMode = 0;
        ScreenshotServices services;
        services.screen = [](const std::string&) { return simulators::SimulatorScreen{}; };
        services.simctl = [&](const std::vector<std::string>& arguments, double) {
            written = arguments.back();
            struct stat status {};
            // The mode must be read here, while the tool runs, because the folder is gone once
            // capturePNG returns. lstat would report a link as a link.
            if (::lstat(std::filesystem::path(written).parent_path().c_str(), &status) == 0)
                folderMode = status.st_mode;
            // The temporary stream closes at the end of this statement, so the bytes are in the
            // file before the tool reports its result.
            std::ofstream(written, std::ios::binary) << std::string("\x49\x45\x4E\x44\xAE\x42\x60\x82", 8);
            // The file is written in both runs, so only the exit status can make the capture fail.
            return std::optional(simulators::ToolResult{succeeds ? 0 : 1, ""});
        };
        const auto png = Screenshot::capturePNG(services, "UDID");
        EXPECT_EQ(png.has_value(), succeeds);
        ASSERT_FALSE(written.empty());
        EXPECT_TRUE(S_ISDIR(folderMode));
        // The mask drops the file type bits and leaves the permissions.
        EXPECT_EQ(folderMode & 0777, 0700u);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(written).parent_path()));
    }
}

}  // namespace
}  // namespace lumvane::apps
