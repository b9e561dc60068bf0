#include <gtest/gtest.h>

#include <fstream>

#include "apps/InstalledApps.h"
#include "imaging/Image.h"
#include "support/DeclaredPng.h"
#include "support/TempFolder.h"

namespace lumvane::apps {
namespace {

void writeFile(const std::string& path, const core::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

imaging::Image filled(int width, int height) {
    imaging::Image image = imaging::Image::make(width, height);
    std::fill(image.pixels.begin(), image.pixels.end(), 0xC0);
    return image;
}

// The icon files are named by the default prefix "AppIcon"; the widest that decodes is served.
TEST(AppIconTest, HugeDeclaredIconsArePassedOverAndLargeOnesScaledDown) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, core::Bytes>> files;
        int width;  // of the served icon; 0 for none
        int height;
    };
    const core::Bytes small = *imaging::encodePNG(filled(120, 120));
    const Case cases[] = {
        {"a 4 KB file declaring 20000 x 20000 beside a real icon",
         {{"AppIcon60x60@3x.png", testing::pngDeclaring(filled(8, 8), 20'000, 20'000)},
          {"AppIcon40x40@3x.png", small}},
         120,
         120},
        {"declaring 8192 x 8192 alone",
         {{"AppIcon.png", testing::pngDeclaring(filled(8, 8), 8192, 8192)}},
         0,
         0},
        {"within the budget but too wide to show",
         {{"AppIcon.png", *imaging::encodePNG(filled(2048, 1024))}},
         1024,
         512},
        {"declaring more than it holds, within the budget",
         {{"AppIcon.png", testing::pngDeclaring(filled(8, 8), 300, 300)}, {"AppIconB.png", small}},
         120,
         120},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testing::TempFolder bundle;
        for (const auto& [name, bytes] : each.files)
            writeFile(bundle.file(name), bytes);
        const auto png = InstalledApps::iconPNG(OpenApp{"com.x.y", "Y", "1", "1", bundle.path()});
        if (each.width == 0) {
            EXPECT_FALSE(png);
            continue;
        }
        ASSERT_TRUE(png);
        const auto icon = imaging::decodeImage(*png);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width, each.width);
        EXPECT_EQ(icon->height, each.height);
    }
}

}  // namespace
}  // namespace lumvane::apps
