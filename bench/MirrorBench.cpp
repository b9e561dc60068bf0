// The stage's mirror at the feed's 30 frames a second: the main thread's time per frame (taking
// the new picture, syncing and drawing the scene) beside a plain copy of the same picture, and the
// delay from a new picture to the window's next swap. The pictures are the size of the default
// iPhone's framebuffer, made and greyed away from the main thread as the model makes them.
// Run it under a display (Xvfb) or with QT_QPA_PLATFORM=offscreen.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/GreyOut.h"
#include "stage/StagePictureItem.h"

namespace {

constexpr int kWidth = 1320;
constexpr int kHeight = 2868;
constexpr int kFrames = 300;

void print(const char* what, std::vector<double> samples, const char* anchor) {
    if (samples.empty()) {
        std::printf("%-58s no samples\n", what);
        return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%-58s median %6.2f ms  p95 %6.2f ms  (%zu)  %s\n", what, samples[samples.size() / 2],
                samples[samples.size() * 95 / 100], samples.size(), anchor);
}

// A picture of the framebuffer's size whose colour follows `number`, as the model holds it.
std::shared_ptr<const lumvane::imaging::Image> picture(int number) {
    auto image = std::make_shared<lumvane::imaging::Image>(lumvane::imaging::Image::make(kWidth, kHeight));
    const auto shade = static_cast<std::uint8_t>(number * 37);
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        image->pixels[i] = shade;
        image->pixels[i + 1] = static_cast<std::uint8_t>(255 - shade);
        image->pixels[i + 2] = 128;
        image->pixels[i + 3] = 255;
    }
    return image;
}

QImage shown(std::shared_ptr<const lumvane::imaging::Image> image) {
    const auto* pixels = image->pixels.data();
    auto* keeper = new std::shared_ptr<const lumvane::imaging::Image>(std::move(image));
    return QImage(
        pixels, kWidth, kHeight, kWidth * 4, QImage::Format_RGB32,
        [](void* held) { delete static_cast<std::shared_ptr<const lumvane::imaging::Image>*>(held); },
        keeper);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);

    QQuickWindow window;
    window.resize(600, 900);
    auto* mirror = new lumvane::stage::StagePictureItem(window.contentItem());
    mirror->setSize(QSizeF(380, 826));
    mirror->setPosition(QPointF(110, 37));
    mirror->setCornerRadius(57);
    window.show();

    // The pictures, made and greyed as the model's conversion does, away from this thread.
    std::vector<QImage> colour;
    std::vector<double> greying;
    for (int i = 0; i < 4; ++i)
        colour.push_back(shown(picture(i)));
    const auto sample = picture(5);
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto grey = lumvane::imaging::greyedOut(*sample);
        greying.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::vector<double> mainThread;
    std::vector<double> delays;
    std::vector<double> copies;
    QElapsedTimer clock;
    clock.start();
    qint64 setAt = -1;
    qint64 syncStart = 0;
    double frameWork = 0;
    // With the basic render loop the scene is synced and drawn on this thread; with the threaded
    // one only the sync blocks it.
    const bool isThreaded = window.rendererInterface()->graphicsApi() != QSGRendererInterface::Software &&
                            qEnvironmentVariable("QSG_RENDER_LOOP") != "basic";
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window, [&] { syncStart = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    QObject::connect(
        &window, isThreaded ? &QQuickWindow::afterSynchronizing : &QQuickWindow::afterRendering, &window,
        [&] {
            if (setAt >= 0)
                frameWork += (clock.nsecsElapsed() - syncStart) / 1e6;
        },
        Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (setAt < 0)
            return;
        delays.push_back((clock.nsecsElapsed() - setAt) / 1e6);
        mainThread.push_back(frameWork);
        setAt = -1;
    });

    int frame = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (frame == kFrames) {
            feed.stop();
            application.quit();
            return;
        }
        const QImage& next = colour[static_cast<std::size_t>(frame % 4)];
        QElapsedTimer copy;
        copy.start();
        const QImage copied = next.copy();
        copies.push_back(copy.nsecsElapsed() / 1e6);
        const qint64 start = clock.nsecsElapsed();
        mirror->setImage(QVariant::fromValue(next));
        frameWork = (clock.nsecsElapsed() - start) / 1e6;
        setAt = start;
        ++frame;
    });
    feed.start(33);
    application.exec();

    std::printf(
        "frames %dx%d shown at 380x826, %s renderer, %s loop\n", kWidth, kHeight,
        window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "hardware",
        isThreaded ? "threaded" : "basic");
    print("main thread per frame (take, sync, draw on this thread)", mainThread, "goal: <= 2 ms");
    print("anchor: a plain QImage copy of the same frame", copies, "same run");
    print("new picture -> window swapped", delays, "goal: within one 33 ms frame");
    print("greying one picture (away from the main thread)", greying, "model's conversion");
    return 0;
}
