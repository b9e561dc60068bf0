#pragma once

#include <QImage>
#include <QObject>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <memory>
#include <string>

#include "platform/simulator/DeviceSet.h"
#include "platform/simulator/SurfaceMemory.h"

class QQmlContext;
class QQmlEngine;
class QQuickItem;

namespace lumvane::platform {

// One screen of a booted device: a Qt Quick scene rendered with the software renderer into a
// private picture whenever the scene changes, then published to the screen's shared-memory surface.
// The window measures the screen in points; the surface holds its native pixels.
// Thread rule: GUI thread only.
class DeviceScreen : public QObject {
    Q_OBJECT
  public:
    // Loads `scene` in `context` (borrowed; must outlive the screen) and makes the surface
    // `surfaceName`. Fails with an explanation.
    static std::unique_ptr<DeviceScreen> make(QQmlEngine& engine, QQmlContext& context, const QUrl& scene,
                                              const SimScreenSpec& spec, const std::string& surfaceName,
                                              std::string& error);
    ~DeviceScreen() override;

    std::uint32_t id() const { return spec_.id; }
    const SimScreenSpec& spec() const { return spec_; }
    SurfaceMemory& surface() { return *surface_; }
    QQuickWindow& window() { return window_; }
    QQuickItem* rootItem() const { return root_; }

    // Renders and publishes now when the scene asked for it; true when a picture was published.
    bool renderIfPending();

  signals:
    // A new picture is in the surface.
    void framePublished();

  private:
    DeviceScreen(const SimScreenSpec& spec, std::unique_ptr<SurfaceMemory> surface);
    void requestRender();

    SimScreenSpec spec_;
    std::unique_ptr<SurfaceMemory> surface_;
    QQuickRenderControl control_;
    QQuickWindow window_;
    QImage backing_;
    QQuickItem* root_ = nullptr;  // owned by the window's content item
    bool pending_ = false;
};

}  // namespace lumvane::platform
