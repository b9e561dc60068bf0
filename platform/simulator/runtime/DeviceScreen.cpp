#include "platform/simulator/runtime/DeviceScreen.h"

#include <private/qquickwindow_p.h>
#include <private/qsgsoftwarerenderer_p.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderTarget>
#include <QTimer>
#include <cmath>
#include <vector>

namespace lumvane::platform {

std::unique_ptr<DeviceScreen> DeviceScreen::make(QQmlEngine& engine, QQmlContext& context, const QUrl& scene,
                                                 const SimScreenShape& shape, const std::string& surfaceName,
                                                 std::string& error) {
    auto surface = SurfaceMemory::create(surfaceName, shape.width, shape.height);
    if (!surface) {
        error = "cannot make the framebuffer " + surfaceName;
        return nullptr;
    }
    std::unique_ptr<DeviceScreen> screen(new DeviceScreen(shape, std::move(surface)));
    QQmlComponent component(&engine, scene);
    QObject* made = component.create(&context);
    screen->root_ = qobject_cast<QQuickItem*>(made);
    if (screen->root_ == nullptr) {
        delete made;
        error = "the scene " + scene.toString().toStdString() +
                " does not load: " + component.errorString().toStdString();
        screen->surface_->unlink();
        return nullptr;
    }
    screen->root_->setParentItem(screen->window_.contentItem());
    screen->root_->setSize(screen->window_.size());
    screen->requestRender();
    return screen;
}

DeviceScreen::DeviceScreen(const SimScreenShape& shape, std::unique_ptr<SurfaceMemory> surface)
    : shape_(shape), surface_(std::move(surface)), window_(&control_) {
    for (std::uint32_t index = 0; index < kSurfaceSlots; ++index) {
        slots_[index] = QImage(surface_->slotPixels(index), shape.width, shape.height,
                               surface_->bytesPerRow(), QImage::Format_ARGB32_Premultiplied);
        // The software renderer paints through a QPainter, which takes its scale from the image.
        slots_[index].setDevicePixelRatio(shape.scale);
        targets_[index] = QQuickRenderTarget::fromPaintDevice(&slots_[index]);
        targets_[index].setDevicePixelRatio(shape.scale);
        // Nothing was drawn in any slot yet.
        stale_[index] = QRegion(0, 0, shape.width, shape.height);
    }
    wholePixels_ = shape.scale == std::round(shape.scale);
    // The window is measured in points; the render target's pixel ratio gives the native size.
    const int pointWidth = static_cast<int>(std::lround(shape.width / shape.scale));
    const int pointHeight = static_cast<int>(std::lround(shape.height / shape.scale));
    window_.setGeometry(0, 0, pointWidth, pointHeight);
    window_.setColor(Qt::black);
    window_.setRenderTarget(targets_[0]);
    // With the software backend the render control must not be initialised: it would look for a
    // hardware rendering interface and fail.
    connect(&control_, &QQuickRenderControl::sceneChanged, this, &DeviceScreen::requestRender);
    connect(&control_, &QQuickRenderControl::renderRequested, this, &DeviceScreen::requestRender);
}

DeviceScreen::~DeviceScreen() {
    if (root_ != nullptr) {
        root_->setParentItem(nullptr);
        delete root_;
    }
    surface_->unlink();
}

void DeviceScreen::requestRender() {
    if (pending_)
        return;
    pending_ = true;
    // Changes made in one pass of the event loop make one picture.
    QTimer::singleShot(0, this, [this] { renderIfPending(); });
}

bool DeviceScreen::renderIfPending() {
    if (!pending_)
        return false;
    pending_ = false;
    const std::uint32_t slot = surface_->beginPicture();
    window_.setRenderTarget(targets_[slot]);
    auto copyStale = [this, slot](const QRegion& stale) {
        std::vector<SurfaceMemory::Area> areas;
        areas.reserve(static_cast<std::size_t>(stale.rectCount()));
        for (const QRect& rect : stale)
            areas.push_back({rect.x(), rect.y(), rect.width(), rect.height()});
        surface_->copyFromNewest(areas);
    };
    // Where the painted pixels cannot be told exactly, the slot is brought up to date first and
    // painted over.
    if (!wholePixels_)
        copyStale(stale_[slot]);
    control_.polishItems();
    control_.beginFrame();
    control_.sync();
    control_.render();
    control_.endFrame();
    auto* renderer = dynamic_cast<QSGSoftwareRenderer*>(QQuickWindowPrivate::get(&window_)->renderer);
    const QRegion whole(0, 0, shape_.width, shape_.height);
    const QRegion changed = renderer != nullptr ? changedPixels(renderer->flushRegion()) & whole : whole;
    if (wholePixels_)
        copyStale(stale_[slot] - (renderer != nullptr ? paintedPixels(renderer->flushRegion()) : QRegion()));
    // A slot that piles up many small changes keeps the one rectangle that holds them: a few more
    // pixels copied later, and no growing region.
    constexpr int kMostRects = 16;
    for (std::uint32_t other = 0; other < kSurfaceSlots; ++other) {
        if (other == slot)
            continue;
        stale_[other] += changed;
        if (stale_[other].rectCount() > kMostRects)
            stale_[other] = stale_[other].boundingRect();
    }
    stale_[slot] = QRegion();
    surface_->endPicture();
    emit framePublished();
    return true;
}

QRegion DeviceScreen::paintedPixels(const QRegion& points) const {
    // Only called with whole pixels per point: the painter's clip then covers exactly these.
    const int scale = static_cast<int>(std::lround(shape_.scale));
    QRegion pixels;
    for (const QRect& rect : points)
        pixels += QRect(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
    return pixels;
}

QRegion DeviceScreen::changedPixels(const QRegion& points) const {
    const double scale = shape_.scale;
    QRegion pixels;
    for (const QRect& rect : points) {
        const int left = static_cast<int>(std::floor(rect.x() * scale));
        const int top = static_cast<int>(std::floor(rect.y() * scale));
        const int right = static_cast<int>(std::ceil((rect.x() + rect.width()) * scale));
        const int bottom = static_cast<int>(std::ceil((rect.y() + rect.height()) * scale));
        pixels += QRect(left, top, right - left, bottom - top);
    }
    return pixels;
}

}  // namespace lumvane::platform
