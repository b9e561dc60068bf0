/*
 * Paints the QR item into an image and lets the zbar library read it back, so that the colours,
 * the icon's cut-out and the module sizes are judged together by a real decoder. render() makes
 * the image without a window, and decode() turns it into the list of texts found. A text that
 * cannot be encoded has to leave a plain card.
 */
#include <gtest/gtest.h>
#include <zbar.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "panels/QRCodeItem.h"
#include "shell/Theme.h"
#include "support/QtWidgetsEnvironment.h"

namespace lumvane::panels {
namespace {

// Registering at namespace scope runs before the tests start, as the item and its fonts or images
// need a Qt application. GoogleTest owns the environment and deletes it; the variable only gives
// the call a place to run.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::QtWidgetsEnvironment);

// The item as the views draw it in one appearance, `side` points across at `scale` pixels a point.
QImage render(const QString& text, int side, bool isDark, double scale) {
    shell::Theme theme(false);
    theme.setDark(isDark);
    QRCodeItem item;
    item.setText(text);
    item.setIcon(QUrl(QStringLiteral("qrc:/lumvane/icons/lumvane.svg")));
    // No view binds the colours here, so they are handed over from the theme of the chosen
    // appearance.
    item.setProperty("paper", theme.color(QStringLiteral("QRPaper")));
    item.setProperty("ink", theme.color(QStringLiteral("QRInk")));
    item.setProperty("finder", theme.color(QStringLiteral("QRFinder")));
    item.setSize(QSizeF(side, side));
    // The image is sized in pixels and the painter scaled to match, so the item still paints in
    // points: side 160 at scale 2 gives 320 pixels.
    QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    // What lies behind the card: the window's colour of the appearance.
    image.fill(theme.color(QStringLiteral("Fill")));
    QPainter painter(&image);
    painter.scale(scale, scale);
    item.paint(&painter);
    // The painter has to release the image before it is returned.
    painter.end();
    return image;
}

// The texts zbar reads in the image.
std::vector<std::string> decode(const QImage& image) {
    const auto grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> bytes;
    // QImage pads each line to a multiple of four bytes, while zbar's Y800 expects rows without
    // gaps. A width of 150 occupies 152 bytes, so only the first 150 of each line are copied.
    for (int y = 0; y < grey.height(); ++y) {
        const auto* line = grey.constScanLine(y);
        bytes.insert(bytes.end(), line, line + grey.width());
    }
    zbar::ImageScanner scanner;
    // This setting covers every symbology, so it has to come before QR is enabled; the other way
    // round it would switch QR off again.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    // The zbar image refers to the bytes without copying them, so the vector has to outlive the
    // scan.
    zbar::Image zimage(static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()), "Y800",
                       bytes.data(), bytes.size());
    scanner.scan(zimage);
    std::vector<std::string> texts;
    for (auto symbol = zimage.symbol_begin(); symbol != zimage.symbol_end(); ++symbol)
        texts.push_back(symbol->get_data());
    return texts;
}

TEST(QRRenderTest, ScannersReadTheDrawnCodeAtEachSizeInBothAppearances) {
    const std::string shortLink = "https://localhost:47380/#token=Zq3xW";
    const std::string certLink =
        "https://192.168.178.44:47380/#token=kP0cX2s9-VbN4mQ7rT1yL8wE5hJ3gF6d"
        "&cert=Q2xK9vB+3nR/7tY1uI0oP5aS4dF8gH2jK6lZ9xC3vB7nM1q=";
    // The long link needs more modules in the same space, which makes the smallest side at scale 1
    // the hardest to read. Each image must yield exactly one text.
    for (const auto& text : {shortLink, certLink}) {
        for (const int side : {150, 160, 196}) {
            for (const bool isDark : {false, true}) {
                for (const double scale : {1.0, 2.0}) {
                    SCOPED_TRACE(text + " at " + std::to_string(side) + (isDark ? " dark" : " light") + " ×" +
                                 std::to_string(scale));
                    EXPECT_EQ(decode(render(QString::fromStdString(text), side, isDark, scale)),
                              std::vector<std::string>{text});
                }
            }
        }
    }
}

TEST(QRRenderTest, ATextTooLongForACodeLeavesTheCardEmpty) {
    // 1300 bytes exceed the 1273 that level H can hold.
    const auto text = QString(1300, QLatin1Char('a'));
    for (const bool isDark : {false, true}) {
        const auto image = render(text, 160, isDark, 1);
        const auto paper = image.pixelColor(80, 80);
        EXPECT_EQ(paper, QColor(Qt::white));
        // The scan stays 20 pixels clear of the card's edges and covers the centre, so a leftover
        // icon would be noticed too.
        for (int y = 20; y < 140; ++y) {
            for (int x = 20; x < 140; ++x)
                ASSERT_EQ(image.pixelColor(x, y), paper) << x << "," << y;
        }
        EXPECT_TRUE(decode(image).empty());
    }
}

}  // namespace
}  // namespace lumvane::panels
