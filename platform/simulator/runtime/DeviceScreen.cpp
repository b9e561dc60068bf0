#include "platform/simulator/runtime/DeviceScreen.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderTarget>
#include <QTimer>
#include <cmath>

namespace lumvane::platform {

std::unique_ptr<DeviceScreen> DeviceScreen::make(QQmlEngine& engine, QQmlContext& context, const QUrl& scene,
                                                 const SimScreenSpec& spec, const std::string& surfaceName,
                                                 std::string& error) {
    auto surface = SurfaceMemory::create(surfaceName, spec.width, spec.height);
    if (!surface) {
        error = "cannot make the framebuffer " + surfaceName;
        return nullptr;
    }
    std::unique_ptr<DeviceScreen> screen(new DeviceScreen(spec, std::move(surface)));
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

DeviceScreen::DeviceScreen(const SimScreenSpec& spec, std::unique_ptr<SurfaceMemory> surface)
    : spec_(spec),
      surface_(std::move(surface)),
      window_(&control_),
      backing_(spec.width, spec.height, QImage::Format_ARGB32_Premultiplied) {
    backing_.fill(Qt::black);
    // The software renderer paints through a QPainter, which takes its scale from the image.
    backing_.setDevicePixelRatio(spec.scale);
    // The window is measured in points; the render target's pixel ratio gives the native size.
    const int pointWidth = static_cast<int>(std::lround(spec.width / spec.scale));
    const int pointHeight = static_cast<int>(std::lround(spec.height / spec.scale));
    window_.setGeometry(0, 0, pointWidth, pointHeight);
    window_.setColor(Qt::black);
    QQuickRenderTarget target = QQuickRenderTarget::fromPaintDevice(&backing_);
    target.setDevicePixelRatio(spec.scale);
    window_.setRenderTarget(target);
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
    control_.polishItems();
    control_.beginFrame();
    control_.sync();
    control_.render();
    control_.endFrame();
    surface_->publish(backing_.constBits(), static_cast<int>(backing_.bytesPerLine()));
    emit framePublished();
    return true;
}

}  // namespace lumvane::platform
