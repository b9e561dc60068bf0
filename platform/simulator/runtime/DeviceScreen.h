#pragma once

#include <QImage>
#include <QObject>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QRegion>
#include <array>
#include <memory>
#include <string>

#include "platform/simulator/DeviceSet.h"
#include "platform/simulator/SurfaceMemory.h"

class QQmlContext;
class QQmlEngine;
class QQuickItem;

namespace lumvane::platform {

// One screen of a booted device: a Qt Quick scene rendered with the software renderer whenever the
// scene changes, straight into the oldest slot of the screen's shared-memory surface, which is then
// published. The renderer paints only what changed since the picture before; the slot is brought up
// to date elsewhere by copying, from the newest picture, what changed since it was last drawn and
// was not painted now. The window measures the screen in points; the surface holds its native
// pixels. Thread rule: GUI thread only.
class DeviceScreen : public QObject {
    Q_OBJECT
  public:
    // Loads `scene` in `context` (borrowed; must outlive the screen) and makes the surface
    // `surfaceName`. Fails with an explanation.
    static std::unique_ptr<DeviceScreen> make(QQmlEngine& engine, QQmlContext& context, const QUrl& scene,
                                              const SimScreenShape& shape, const std::string& surfaceName,
                                              std::string& error);
    ~DeviceScreen() override;

    std::uint32_t id() const { return shape_.id; }
    const SimScreenShape& shape() const { return shape_; }
    SurfaceMemory& surface() { return *surface_; }
    QQuickWindow& window() { return window_; }
    QQuickItem* rootItem() const { return root_; }

    // Renders and publishes now when the scene asked for it; true when a picture was published.
    bool renderIfPending();

  signals:
    // A new picture is in the surface.
    void framePublished();

  private:
    DeviceScreen(const SimScreenShape& shape, std::unique_ptr<SurfaceMemory> surface);
    void requestRender();
    // The pixels the renderer painted in its last picture, and those that changed, from its
    // region in points.
    QRegion paintedPixels(const QRegion& points) const;
    QRegion changedPixels(const QRegion& points) const;

    SimScreenShape shape_;
    std::unique_ptr<SurfaceMemory> surface_;
    // Each slot of the surface as a picture to paint in (sharing its memory, never copied), and
    // as the window's render target; they outlive the window that paints in them.
    std::array<QImage, kSurfaceSlots> slots_;
    std::array<QQuickRenderTarget, kSurfaceSlots> targets_;
    QQuickRenderControl control_;
    QQuickWindow window_;
    // Per slot, the pixels changed since it was last drawn.
    std::array<QRegion, kSurfaceSlots> stale_;
    // Whether points map onto whole pixels, so that the painted pixels are known exactly.
    bool wholePixels_ = true;
    QQuickItem* root_ = nullptr;  // owned by the window's content item
    bool pending_ = false;
};

}  // namespace lumvane::platform
