/*
 * Checks the files and the manifest that the page server gives out, and the scaling of icons.
 * blankPng() makes an image of a chosen size in memory, and pngSize() reads the size of a result
 * back from its header, so thumbnails are judged by their dimensions and not by their pixels.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <nlohmann/json.hpp>

#include "pageapi/GateFixture.h"
#include "pageapi/PublicFiles.h"

namespace lumvane::pageapi {
namespace {

struct Size {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

// Gives 0 by 0 for bytes that libpng cannot read, so a broken image fails the size checks of the
// tests.
Size pngSize(const core::Bytes& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    // Reading stops after the header, so libpng's state has to be released here. The width and
    // height are plain fields of the struct and stay readable.
    png_image_free(&image);
    return {image.width, image.height};
}

core::Bytes blankPng(png_uint_32 width, png_uint_32 height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // RGBA takes four bytes a pixel, so 400 by 100 needs 160,000. The cast comes first so that the
    // product is computed in size_t.
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 200);
    png_alloc_size_t size = 0;
    // With no buffer the call just reports the size needed. The second call writes the image and
    // sets `size` to the bytes used, to which the vector is then cut.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    core::Bytes png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr);
    png.resize(size);
    return png;
}

TEST(PublicFiles, IconsAreThumbnailsOfAtMost180Pixels) {
    const auto resources = loadPageResources(LUMVANE_RESOURCES_DIR);
    for (const auto* icon : {&resources.lightIcon, &resources.darkIcon}) {
        ASSERT_TRUE(icon->has_value());
        const Size size = pngSize(**icon);
        EXPECT_EQ(size.width, 180u);
        EXPECT_EQ(size.height, 180u);
    }
    ASSERT_TRUE(resources.favicon);
    EXPECT_EQ(std::string(resources.favicon->begin(), resources.favicon->begin() + 4), "<svg");
    EXPECT_NE(resources.spanishTexts.find("Trust this computer"), std::string::npos);
}

TEST(PublicFiles, ThumbnailsKeepTheAspectAndSmallImages) {
    // The longer side is brought to the limit and the other follows: 180 / 400 = 0.45, and 100 *
    // 0.45 = 45. The 64 by 32 image below is already within the limit and is not enlarged.
    const Size wide = pngSize(*pngThumbnail(blankPng(400, 100), 180));
    EXPECT_EQ(wide.width, 180u);
    EXPECT_EQ(wide.height, 45u);
    const Size small = pngSize(*pngThumbnail(blankPng(64, 32), 180));
    EXPECT_EQ(small.width, 64u);
    EXPECT_EQ(small.height, 32u);
    EXPECT_EQ(pngThumbnail(core::Bytes{1, 2, 3}, 180), std::nullopt);
}

TEST(PublicFiles, MissingFilesAreAbsent) {
    const auto resources = loadPageResources("/nonexistent");
    EXPECT_FALSE(resources.lightIcon);
    EXPECT_FALSE(resources.darkIcon);
    EXPECT_FALSE(resources.favicon);
    EXPECT_FALSE(resources.indexPage);
}

TEST(PublicFiles, ManifestNamesTheAppAndItsIcon) {
    // Both sides are parsed, so spacing and the order of the members do not matter here. The
    // reply's text below does fix that the name comes first.
    EXPECT_EQ(
        nlohmann::json::parse(manifestJSON()),
        nlohmann::json::parse(R"({"name":"Lumvane","display":"standalone","start_url":"/",)"
                              R"("icons":[{"src":"/icon.png","sizes":"180x180","type":"image/png"}]})"));
    server::ClientConnection connection("::1", "peer", core::Clock::system());
    const std::string reply = testing::textOf(manifestReply(connection));
    EXPECT_TRUE(
        reply.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/manifest+json\r\n"
                          "Cache-Control: no-store\r\nContent-Security-Policy: "));
    EXPECT_NE(reply.find("\r\nConnection: keep-alive\r\n\r\n{\"name\":\"Lumvane\""), std::string::npos);
}

}  // namespace
}  // namespace lumvane::pageapi
