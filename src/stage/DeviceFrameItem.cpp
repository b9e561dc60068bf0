/*
 * Paints a device's shadow or its bezel into an image and hands it to the scene graph as a
 * texture. Setters and geometryChange raise flags and ask for an update; updatePaintNode, which Qt
 * runs while the GUI thread waits, reads the flags and repaints what they call for. The bezel and
 * small shadows are painted whole by paintLayer, while larger shadows stretch one nine-patch
 * slice. The two ways need different node types, so a switch between them deletes the old node.
 * sliceRadius_ and sliceScale_ tell which slice the node holds, with a radius of -1 for none.
 */
#include "stage/DeviceFrameItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGNinePatchNode>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "stage/DeviceCorners.h"
#include "stage/OwnedTextureNode.h"

namespace lumvane::stage {
namespace {

// The shadow: its blur radius and how far down it falls, in points.
constexpr double kShadowRadius = 18;
constexpr double kShadowDrop = 12;
// The ring's stroke, in points.
constexpr double kRingWidth = 1;

simulators::SimulatorFamily familyOf(const QString& name) {
    return simulators::familyFromRawText(name.toStdString()).value_or(simulators::SimulatorFamily::iPhone);
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// One pass of a running-sum box blur of `radius` pixels along rows (`step` 1) or columns.
void boxBlur(std::vector<int>& plane, int width, int height, int radius, bool alongRows) {
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    const int stride = alongRows ? 1 : width;
    // The line is copied first because results are written over the plane while the sum still
    // needs the old values.
    std::vector<int> line(static_cast<std::size_t>(length));
    const int span = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        int* start = plane.data() + (alongRows ? l * width : l);
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = start[i * stride];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += i >= 0 && i < length ? line[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            start[i * stride] = sum / span;
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum -= leaving >= 0 ? line[static_cast<std::size_t>(leaving)] : 0;
            sum += entering < length ? line[static_cast<std::size_t>(entering)] : 0;
        }
    }
}

// The shape's alpha blurred by three box passes each way, which comes close to a Gaussian blur.
void blurAlpha(QImage& image, int radius) {
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[static_cast<std::size_t>(y * width + x)] = qAlpha(row[x]);
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, width, height, radius, true);
        boxBlur(alpha, width, height, radius, false);
    }
    // Black premultiplied by its alpha is still black, so the values can be written directly into
    // a premultiplied image.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgba(0, 0, 0, alpha[static_cast<std::size_t>(y * width + x)]);
    }
}

}  // namespace

DeviceFrameItem::DeviceFrameItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

// The guard keeps an equal value from causing a repaint and from emitting lookChanged, which the
// five properties share.
void DeviceFrameItem::setShadow(bool isShadow) {
    if (isShadow_ != isShadow) {
        isShadow_ = isShadow;
        changeLook();
    }
}

void DeviceFrameItem::setFamily(const QString& family) {
    if (family_ != family) {
        family_ = family;
        changeLook();
    }
}

void DeviceFrameItem::setFrameColor(const QColor& color) {
    if (frameColor_ != color) {
        frameColor_ = color;
        changeLook();
    }
}

void DeviceFrameItem::setRingColor(const QColor& color) {
    if (ringColor_ != color) {
        ringColor_ = color;
        changeLook();
    }
}

void DeviceFrameItem::setShadowColor(const QColor& color) {
    if (shadowColor_ != color) {
        shadowColor_ = color;
        changeLook();
    }
}

void DeviceFrameItem::changeLook() {
    isLookNew_ = true;
    update();
    Q_EMIT lookChanged();
}

void DeviceFrameItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        isSizeNew_ = true;
        update();
    }
}

DeviceFrameItem::Layer DeviceFrameItem::paintLayer(QSizeF size, qreal scale) const {
    return paintLayer(size, scale,
                      DeviceCorners{familyOf(family_), true}.radius(size.width(), size.height()));
}

DeviceFrameItem::Layer DeviceFrameItem::paintLayer(QSizeF size, qreal scale, double radius) const {
    const auto family = familyOf(family_);
    const QRectF device(QPointF(0, 0), size);
    const QPainterPath frame = roundedRect(device, radius);
    // Room around the device for what reaches outside it.
    const double margin = isShadow_ ? 2 * kShadowRadius + kShadowDrop : kRingWidth;
    // The shadow's margin is 2 × 18 + 12 = 48 points, so a 100 × 200 device at scale 2 gets an
    // image of 392 × 592 pixels.
    const QRectF covered = device.adjusted(-margin, -margin, margin, margin);
    QImage image((covered.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before blurAlpha reads and writes the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(margin, margin);
        if (isShadow_) {
            painter.fillPath(frame.translated(0, kShadowDrop), Qt::black);
        } else {
            const QRectF screen = device.adjusted(DeviceCorners::kFrameInset, DeviceCorners::kFrameInset,
                                                  -DeviceCorners::kFrameInset, -DeviceCorners::kFrameInset);
            QPainterPath bezel = frame;
            bezel.addPath(
                roundedRect(screen, DeviceCorners{family, false}.radius(screen.width(), screen.height())));
            // The screen lies inside both outlines, so the odd-even rule leaves it as a hole.
            bezel.setFillRule(Qt::OddEvenFill);
            painter.fillPath(bezel, frameColor_);
            painter.strokePath(frame, QPen(ringColor_, kRingWidth));
        }
    }
    if (isShadow_) {
        // Each of the three passes spreads by a third of the shadow's radius: at scale 2 that is
        // 12 pixels, 36 in all, or 18 points. The minimum of 1 still blurs at a small scale.
        blurAlpha(image, std::max(1, static_cast<int>(std::lround(kShadowRadius / 3 * scale))));
        QPainter tint(&image);
        // SourceIn scales the shadow colour by the blurred alpha, so the colour's own alpha sets
        // the darkest value.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), shadowColor_);
    }
    // Set last, because the painters and the blur above work in raw pixels; with the ratio set
    // earlier, a painter would scale a second time.
    image.setDevicePixelRatio(scale);
    return {std::move(image), covered};
}

// For an iPhone of 400 × 800 points the radius is 9 + 382 × 0.15 = 66.3, which becomes 68. The
// minimum of one step keeps the result apart from the -1 that marks no slice.
double DeviceFrameItem::shadowSliceRadius(QSizeF size) const {
    constexpr double kStep = 4;
    const double radius = DeviceCorners{familyOf(family_), true}.radius(size.width(), size.height());
    return std::max(kStep, std::round(radius / kStep) * kStep);
}

double DeviceFrameItem::shadowSliceSide(double radius) {
    // The straight stretch between two corners is long enough that the blur of neither corner
    // reaches its middle, the drop included, so the line of pixels there is what every longer
    // side shows.
    return 2 * (radius + kShadowRadius + 1 + kShadowDrop) + 1;
}

// For radius 68 the side is 199 points and the image, margins included, 295 pixels at scale 1: 147
// are kept on each side of the one that stretches. At an even width the right side keeps one pixel
// less than the left.
DeviceFrameItem::ShadowSlice DeviceFrameItem::paintShadowSlice(double radius, qreal scale) const {
    const double side = shadowSliceSide(radius);
    auto layer = paintLayer(QSizeF(side, side), scale, radius);
    // One pixel across the middle stretches; the rest stays.
    const int width = layer.image.width();
    const int height = layer.image.height();
    const int left = width / 2;
    const int top = height / 2;
    return {std::move(layer.image),
            QMarginsF(left / scale, top / scale, (width - left - 1) / scale, (height - top - 1) / scale)};
}

// Most of a resize is just new bounds; the slice is painted again for a new look, radius step or
// scale.
QSGNode* DeviceFrameItem::updateShadowNode(QSGNode* old) {
    auto* node = dynamic_cast<QSGNinePatchNode*>(old);
    if (!node) {
        delete old;
        node = window()->createNinePatchNode();
        sliceRadius_ = -1;
    }
    const qreal scale = window()->effectiveDevicePixelRatio();
    const double radius = shadowSliceRadius(size());
    // Must equal the margin paintLayer gives a shadow, or the slice would not line up with the
    // device.
    const double margin = 2 * kShadowRadius + kShadowDrop;
    const QRectF covered = QRectF(QPointF(0, 0), size()).adjusted(-margin, -margin, margin, margin);
    if (isLookNew_ || radius != sliceRadius_ || scale != sliceScale_) {
        const auto slice = paintShadowSlice(radius, scale);
        node->setTexture(window()->createTextureFromImage(slice.image));
        node->setDevicePixelRatio(scale);
        node->setPadding(slice.kept.left(), slice.kept.top(), slice.kept.right(), slice.kept.bottom());
        sliceRadius_ = radius;
        sliceScale_ = scale;
        isLookNew_ = false;
    }
    isSizeNew_ = false;
    node->setBounds(covered);
    node->update();
    return node;
}

QSGNode* DeviceFrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (width() <= 0 || height() <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    // A device smaller than the slice paints its whole shadow, which is small too.
    const double side = shadowSliceSide(shadowSliceRadius(size()));
    if (isShadow_ && width() >= side && height() >= side)
        return updateShadowNode(old);
    auto* node = dynamic_cast<OwnedTextureNode*>(old);
    // A nine-patch node, left from a larger size or from the shadow layer, cannot show a whole
    // painted layer.
    if (old && !node) {
        delete old;
        old = nullptr;
    }
    if (!node) {
        node = new OwnedTextureNode;
        node->setFiltering(QSGTexture::Linear);
        isLookNew_ = true;
    }
    if (isLookNew_ || isSizeNew_) {
        auto layer = paintLayer(size(), window()->effectiveDevicePixelRatio());
        node->show(window()->createTextureFromImage(layer.image));
        node->setRect(layer.rect);
        isLookNew_ = false;
        isSizeNew_ = false;
        sliceRadius_ = -1;
    }
    return node;
}

}  // namespace lumvane::stage
