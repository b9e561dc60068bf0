// Simulator runtime figures, printed for comparison by hand (goal: each under 5 ms on one core):
// - frame publish: rendering a wholly changed scene (the device turned a quarter) and publishing it
//   to the surface, in process, at the iPhone (1179×2556) and iPad (1640×2360) sizes, also apart for
//   the interface on its side and upright, each beside a plain copy of one picture of that size (the
//   anchor: how loaded the machine is in this run);
// - touch to picture: from a touch sent through the client library until the changed picture is
//   published (socket, input, render, publish), against a service of its own;
// - tree read: one whole accessibility tree read through the client library (the device's walk,
//   the request over the socket, one multiple-attributes call per element) with 500 and 2000
//   elements on the home screen (goal: 2000 elements within 60 ms).
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/simulator/AccessibilityWalk.h"
#include "platform/simulator/DeviceSet.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/runtime/DeviceAccessibility.h"
#include "platform/simulator/runtime/RuntimeService.h"
#include "platform/simulator/runtime/SimulatorResources.h"
#include "platform/simulator/runtime/VirtualDevice.h"

namespace {

using namespace lumvane::platform;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void printFigures(const char* what, std::vector<double> samples, const char* note = "") {
    std::sort(samples.begin(), samples.end());
    std::printf("%-44s median %6.2f ms  p90 %6.2f ms  max %6.2f ms  (%zu runs)  %s\n", what,
                samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back(), samples.size(),
                note);
}

// The anchor of a whole-screen publish: one plain copy of a whole picture of that size into a
// buffer used again, as loaded as the machine is in this run.
void benchPlainCopy(int width, int height, const char* label) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    std::vector<std::uint8_t> from(bytes, 1);
    std::vector<std::uint8_t> to(bytes, 0);
    std::vector<double> samples;
    for (int i = 0; i < 60; ++i) {
        from[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        samples.push_back(milliseconds(Clock::now() - start));
    }
    printFigures(label, samples, "anchor");
}

void benchFramePublish(QQmlEngine& engine, const char* typeIdentifier, const char* label) {
    const SimDeviceType* type = DeviceSet::deviceType(typeIdentifier);
    SimDevice device{"00000000-0000-4000-8000-00000000BE0C", type->name, type->identifier,
                     type->runtimeIdentifier};
    std::string error;
    auto booted =
        VirtualDevice::boot(engine, device, *type, "/lvsim-bench-" + std::to_string(::getpid()), error);
    if (!booted) {
        std::printf("%s: %s\n", label, error.c_str());
        return;
    }
    DeviceScreen& screen = *booted->screens().front();
    screen.renderIfPending();
    std::vector<double> samples;
    // The turns go left, upside down, right, upright: every other picture shows the interface on
    // its side, which draws the wallpaper as bands across the screen.
    std::vector<double> sideways;
    std::vector<double> upright;
    for (int i = 0; i < 60; ++i) {
        const auto start = Clock::now();
        booted->rotate(Turn::Left);  // every pixel changes
        screen.renderIfPending();
        samples.push_back(milliseconds(Clock::now() - start));
        (i % 2 == 0 ? sideways : upright).push_back(samples.back());
        QCoreApplication::processEvents();
    }
    printFigures(label, samples, "goal: median <= 5 ms");
    printFigures("  of them, the interface on its side", sideways, "goal: median <= 5 ms");
    printFigures("  of them, the interface upright", upright, "goal: median <= 5 ms");
}

template <typename F>
F lookUp(void* library, const char* name) {
    return reinterpret_cast<F>(::dlsym(library, name));
}

void benchTouchToPicture(const std::string& root) {
    void* library = ::dlopen(
        (root + "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator").c_str(),
        RTLD_NOW);
    if (library == nullptr) {
        std::printf("touch to picture: the client library is missing under %s\n", root.c_str());
        return;
    }
    auto allDevices =
        lookUp<decltype(&lvsim_coredevice_all_devices)>(library, "lvsim_coredevice_all_devices");
    auto find = lookUp<decltype(&lvsim_device_find)>(library, "lvsim_device_find");
    auto framebuffer = lookUp<decltype(&lvsim_screen_framebuffer)>(library, "lvsim_screen_framebuffer");
    auto seed = lookUp<decltype(&lvsim_surface_seed)>(library, "lvsim_surface_seed");
    auto part = lookUp<decltype(&lvsim_hid_get_implementation)>(library, "lvsim_hid_get_implementation");
    auto touch = lookUp<decltype(&lvsim_digitizer_send)>(library, "lvsim_digitizer_send");
    auto press = lookUp<decltype(&lvsim_button_send_custom)>(library, "lvsim_button_send_custom");
    char udid[1][37];
    if (allDevices(udid, 1) == 0) {
        std::printf("touch to picture: no booted device\n");
        return;
    }
    lvsim_surface* surface = framebuffer(find(nullptr, udid[0]), 1);
    lvsim_hid_part* digitizer = part(udid[0], LVSIM_CAPABILITY_DIGITIZER);
    lvsim_hid_part* buttons = part(udid[0], LVSIM_CAPABILITY_BUTTON);
    auto waitForChange = [&](std::uint32_t from) {
        while (seed(surface) == from || (seed(surface) & 1) != 0) {
        }
    };
    // Open the Notes app, then press and lift its button: each touch changes the button's colour.
    const std::uint32_t home = seed(surface);
    touch(digitizer, 0.373, 0.105, LVSIM_EVENT_START, LVSIM_EDGE_NONE, 1);
    touch(digitizer, 0.373, 0.105, LVSIM_EVENT_END, LVSIM_EDGE_NONE, 1);
    waitForChange(home);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<double> samples;
    for (int i = 0; i < 100; ++i) {
        const int phase = i % 2 == 0 ? LVSIM_EVENT_START : LVSIM_EVENT_END;
        const std::uint32_t before = seed(surface);
        const auto start = Clock::now();
        touch(digitizer, 0.168, 0.191, phase, LVSIM_EDGE_NONE, 1);
        waitForChange(before);
        samples.push_back(milliseconds(Clock::now() - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    press(buttons, 0x0C, 0x40, LVSIM_STATE_DOWN);
    printFigures("touch to picture (socket, 1179x2556)", samples, "goal: median <= 5 ms");
}

// The client library's functions, looked up by name.
struct ClientFunctions {
#define LVSIM_MEMBER(name) decltype(&::name) name = nullptr;
    LVSIM_CORESIMULATOR_FUNCTIONS(LVSIM_MEMBER)
    LVSIM_ACCESSIBILITY_FUNCTIONS(LVSIM_MEMBER)
#undef LVSIM_MEMBER
    explicit ClientFunctions(void* library) {
#define LVSIM_LOOK_UP(name) name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));
        LVSIM_CORESIMULATOR_FUNCTIONS(LVSIM_LOOK_UP)
        LVSIM_ACCESSIBILITY_FUNCTIONS(LVSIM_LOOK_UP)
#undef LVSIM_LOOK_UP
    }
};

// Puts `count` small texts on the home screen of the service's booted device, in place of the
// previous ones. GUI thread.
void fillHomeScreen(QQmlEngine& engine, int count) {
    static QQuickItem* filled = nullptr;
    delete filled;
    filled = nullptr;
    for (QWindow* window : QGuiApplication::allWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        const auto roots = quick != nullptr ? quick->contentItem()->childItems() : QList<QQuickItem*>();
        auto* home = roots.isEmpty() ? nullptr : roots.front()->property("frontAppItem").value<QQuickItem*>();
        if (home == nullptr)
            continue;
        QQmlComponent grid(&engine);
        grid.setData(QByteArray("import QtQuick\nGrid { y: 160; columns: 40; Repeater { model: ") +
                         QByteArray::number(count) +
                         "; Text { width: 9; height: 9; text: 'e' + index; font.pixelSize: 4 } } }",
                     QUrl());
        filled = qobject_cast<QQuickItem*>(grid.create());
        filled->setParentItem(home);
        return;
    }
}

void benchTreeRead(QGuiApplication& application, QQmlEngine& engine, const std::string& root) {
    void* library = ::dlopen(
        (root + "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator").c_str(),
        RTLD_NOW);
    if (library == nullptr) {
        std::printf("tree read: the client library is missing under %s\n", root.c_str());
        return;
    }
    auto set = DeviceSet::open(simulatorDataFolder());
    if (auto folder = makePrivateFolder(simulatorRuntimeFolder()); !folder || !set) {
        std::printf("tree read: the device set or the runtime folder cannot be made\n");
        return;
    }
    std::string udid;
    for (const auto& device : set->devices()) {
        if (device.isBooted)
            udid = device.udid;
    }
    RuntimeService service(std::move(set).value(), engine);
    if (auto started = service.start(simulatorSocketPath()); !started) {
        std::printf("tree read: %s\n", started.error().c_str());
        return;
    }
    const ClientFunctions client(library);
    auto measure = [&] {
        lvsim_device* device = client.lvsim_device_find(nullptr, udid.c_str());
        for (const int count : {500, 2000}) {
            QMetaObject::invokeMethod(
                &application, [&engine, count] { fillHomeScreen(engine, count); },
                Qt::BlockingQueuedConnection);
            AccessibilityWalk walk(client, device);
            std::vector<double> samples;
            size_t elements = 0;
            for (int i = 0; i < 30; ++i) {
                const auto start = Clock::now();
                const auto tree = walk.read();
                samples.push_back(milliseconds(Clock::now() - start));
                elements = tree ? tree->elements.size() : 0;
            }
            char label[64];
            std::snprintf(label, sizeof label, "tree read, %zu elements (goal 60 ms at 2000)", elements);
            printFigures(label, samples);
        }
        client.lvsim_device_release(device);
        QMetaObject::invokeMethod(&application, &QGuiApplication::quit, Qt::QueuedConnection);
    };
    std::thread reader(std::move(measure));
    application.exec();
    reader.join();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("lumvane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder + "/run");
    std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
    {
        QGuiApplication application(argc, argv);
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        activateAccessibility();
        loadSimulatorScenes();
        QQmlEngine engine;
        benchFramePublish(engine, "lumvane.devicetype.iPhone-16", "frame publish, whole screen, 1179x2556");
        benchPlainCopy(1179, 2556, "  a plain copy of 1179x2556 pixels");
        benchFramePublish(engine, "lumvane.devicetype.iPad-Air-11", "frame publish, whole screen, 1640x2360");
        benchPlainCopy(1640, 2360, "  a plain copy of 1640x2360 pixels");
        benchTreeRead(application, engine, LUMVANE_BENCH_PLATFORM_ROOT);
    }
    benchTouchToPicture(LUMVANE_BENCH_PLATFORM_ROOT);
    stopService();
    std::filesystem::remove_all(folder);
    return 0;
}
