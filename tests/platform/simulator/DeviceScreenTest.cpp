// A device screen draws each picture straight into a slot of its surface, painting only what
// changed: after every change the newest picture must equal the whole scene drawn afresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/simulator/runtime/DeviceScreen.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

// Items placed on even points, so that at 2.5 pixels a point they still start and end on pixel
// edges; `step` moves, recolours, turns and hides them.
constexpr const char* kScene = R"(import QtQuick
Item {
    property int step: 0
    Rectangle { anchors.fill: parent; color: step === 5 ? "#203040" : "#102030" }
    Rectangle { x: 2 + 2 * (step % 4); y: 4; width: 6; height: 8; color: step % 2 ? "#ff8000" : "#00a0ff" }
    Rectangle { x: 10; y: 20; width: 8; height: 6; color: "#80ffffff"; rotation: step === 3 ? 90 : 0 }
    Rectangle { x: 4; y: 30 - 2 * step; width: 12; height: 2; color: "#40ff00"; visible: step !== 6 }
    Text { x: 2; y: 34; text: "s" + step; color: "white"; font.pixelSize: 6 }
}
)";

class DeviceScreenTest : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override {
        const std::string scene = folder_.file("Scene.qml");
        std::ofstream(scene) << kScene;
        std::string error;
        const double scale = GetParam();
        const SimScreenShape shape{1, static_cast<int>(20 * scale), static_cast<int>(40 * scale), scale};
        static int count = 0;
        screen_ = DeviceScreen::make(
            engine_, *engine_.rootContext(), QUrl::fromLocalFile(QString::fromStdString(scene)), shape,
            "/lvsim-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count), error);
        ASSERT_TRUE(screen_) << error;
    }

    // Renders the change and compares the newest picture with the scene drawn afresh.
    void expectWholeAfterRendering() {
        QCoreApplication::processEvents();
        screen_->renderIfPending();
        const QImage fresh =
            screen_->window().grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        SurfaceMemory& surface = screen_->surface();
        ASSERT_EQ(fresh.width(), surface.width());
        ASSERT_EQ(fresh.height(), surface.height());
        const auto newest = surface.newest();
        for (int y = 0; y < fresh.height(); ++y) {
            const auto* row = newest.pixels + static_cast<std::size_t>(y) * surface.bytesPerRow();
            ASSERT_EQ(std::memcmp(row, fresh.constScanLine(y), static_cast<std::size_t>(fresh.width()) * 4),
                      0)
                << "row " << y;
        }
    }

    testing::TempFolder folder_;
    QQmlEngine engine_;
    std::unique_ptr<DeviceScreen> screen_;
};

TEST_P(DeviceScreenTest, EveryPictureIsTheWholeSceneThroughTheSlotsTurns) {
    ASSERT_TRUE(screen_);
    expectWholeAfterRendering();
    // Small changes, a change of everything, a turned item, a hidden one, and going back: each slot
    // is drawn again after two pictures it missed.
    for (const int step : {1, 2, 1, 5, 3, 6, 4, 4, 0, 2, 7, 1}) {
        SCOPED_TRACE(step);
        screen_->rootItem()->setProperty("step", step);
        expectWholeAfterRendering();
    }
    // Nothing pending: no picture.
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen_->renderIfPending());
}

// Whole pixels per point (the renderer's own region is used), and a fractional scale (each slot
// brought up to date before it is painted).
INSTANTIATE_TEST_SUITE_P(Scales, DeviceScreenTest, ::testing::Values(3.0, 2.5));

}  // namespace
}  // namespace lumvane::platform

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
