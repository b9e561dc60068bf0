#include "stage/DeviceFrameItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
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
        isLookNew_ = true;
        update();
    }
}

DeviceFrameItem::Layer DeviceFrameItem::paintLayer(QSizeF size, qreal scale) const {
    const auto family = familyOf(family_);
    const QRectF device(QPointF(0, 0), size);
    const QPainterPath frame =
        roundedRect(device, DeviceCorners{family, true}.radius(size.width(), size.height()));
    // Room around the device for what reaches outside it.
    const double margin = isShadow_ ? 2 * kShadowRadius + kShadowDrop : kRingWidth;
    const QRectF covered = device.adjusted(-margin, -margin, margin, margin);
    QImage image((covered.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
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
            bezel.setFillRule(Qt::OddEvenFill);
            painter.fillPath(bezel, frameColor_);
            painter.strokePath(frame, QPen(ringColor_, kRingWidth));
        }
    }
    if (isShadow_) {
        blurAlpha(image, std::max(1, static_cast<int>(std::lround(kShadowRadius / 3 * scale))));
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), shadowColor_);
    }
    image.setDevicePixelRatio(scale);
    return {std::move(image), covered};
}

QSGNode* DeviceFrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (width() <= 0 || height() <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<OwnedTextureNode*>(old);
    if (!node) {
        node = new OwnedTextureNode;
        node->setFiltering(QSGTexture::Linear);
        isLookNew_ = true;
    }
    if (isLookNew_) {
        auto layer = paintLayer(size(), window()->effectiveDevicePixelRatio());
        node->show(window()->createTextureFromImage(layer.image));
        node->setRect(layer.rect);
        isLookNew_ = false;
    }
    return node;
}

}  // namespace lumvane::stage
