/*
 * Checks that a small shadow image, stretched to a device's size, matches the shadow painted at
 * that size directly. Each case paints both with the same corner radius and scale, enlarges the
 * small one in plain image code and compares the alpha of every pixel. No window or scene graph is
 * needed.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <cstdlib>

#include "stage/DeviceFrameItem.h"

namespace lumvane::stage {
namespace {

// `slice` drawn over `pixels` as the scene graph's nine-patch draws it: the kept sides as they
// are, the middle line stretched between them.
QImage stretched(const DeviceFrameItem::ShadowSlice& slice, QSize pixels, qreal scale) {
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // The margins are in logical units: 30 at scale 2 keeps 60 pixels.
    const int left = qRound(slice.kept.left() * scale), top = qRound(slice.kept.top() * scale);
    const int right = qRound(slice.kept.right() * scale), bottom = qRound(slice.kept.bottom() * scale);
    const QImage& source = slice.image;
    // Four cuts bound three bands. With 50 pixels kept on both sides, a source 101 wide is cut at
    // 0, 50, 51, 101 and a target 398 wide at 0, 50, 348, 398, so one column fills 298.
    const int xs[] = {0, left, source.width() - right, source.width()};
    const int ys[] = {0, top, source.height() - bottom, source.height()};
    const int xd[] = {0, left, pixels.width() - right, pixels.width()};
    const int yd[] = {0, top, pixels.height() - bottom, pixels.height()};
    QPainter painter(&out);
    // Copies the alpha as it is instead of blending it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect to(xd[column], yd[row], xd[column + 1] - xd[column], yd[row + 1] - yd[row]);
            const QRect from(xs[column], ys[row], xs[column + 1] - xs[column], ys[row + 1] - ys[row]);
            painter.drawImage(to, source, from);
        }
    }
    return out;
}

// Colour is ignored. The loops follow the size of `a`, so `b` must be at least as large.
int largestAlphaDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
    }
    return largest;
}

// The shadow blurred once for a small device and stretched is the shadow the device of any
// larger size would cast, whatever the family, the size and the screen's scale.
TEST(DeviceShadowTest, AStretchedSliceIsTheShadowOfTheWholeDevice) {
    struct Case {
        const char* family;
        QSizeF size;
        qreal scale;
    };
    const Case cases[] = {
        {"iPhone", {398, 844}, 1},      {"iPhone", {398, 844}, 2}, {"iPad", {820, 1180}, 1},
        {"Apple Watch", {205, 251}, 2}, {"iPhone", {844, 398}, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.family) + " at " + std::to_string(test.scale));
        DeviceFrameItem item;
        item.setShadow(true);
        item.setFamily(test.family);
        const double radius = item.shadowSliceRadius(test.size);
        // On a shorter side the kept margins would overlap and leave no middle to stretch.
        ASSERT_LE(DeviceFrameItem::shadowSliceSide(radius), std::min(test.size.width(), test.size.height()));
        const auto whole = item.paintLayer(test.size, test.scale, radius);
        const auto slice = item.paintShadowSlice(radius, test.scale);
        EXPECT_LT(slice.image.width() * slice.image.height(), whole.image.width() * whole.image.height());
        // One alpha step of 255 is allowed for rounding.
        EXPECT_LE(largestAlphaDifference(stretched(slice, whole.image.size(), test.scale), whole.image), 1);
    }
}

}  // namespace
}  // namespace lumvane::stage

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform when constructed. The 0
    // keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
