// What the benchmarks against the simulator runtime share: figures printed beside their goals,
// and a finger on the booted iPhone's screen whose changes they time.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SimulatorClient.h"
#include "simulators/CoreSimulator.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/Xcode.h"

namespace lumvane::bench {

using BenchClock = std::chrono::steady_clock;

inline double milliseconds(BenchClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The median and 95th percentile of `samples` in milliseconds, beside `anchor`.
inline void printFigures(const char* what, std::vector<double> samples, const char* anchor) {
    if (samples.empty()) {
        std::printf("%-60s no samples\n", what);
        return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%-60s median %6.2f ms  p95 %6.2f ms  (%zu runs)  %s\n", what, samples[samples.size() / 2],
                samples[samples.size() * 95 / 100], samples.size(), anchor);
}

template <typename F>
F operation(const char* name) {
    return reinterpret_cast<F>(simulators::coreSimulatorOperation(name));
}

// A simulator service of the benchmark's own on a fresh device set in a temporary folder, stopped
// and removed at the end, and the first booted simulator it lists.
class OwnRuntime {
  public:
    OwnRuntime() {
        if (::mkdtemp(folder_.data()) == nullptr) {
            std::perror("mkdtemp");
            return;
        }
        ::setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
        simulators::XcodeLookup xcode;
        simulators::SimulatorCatalog catalog(xcode);
        if (const auto listed = catalog.listBlocking()) {
            for (const auto& simulator : *listed) {
                if (simulator.isBooted && booted_.empty())
                    booted_ = simulator.identifier;
            }
        }
        if (booted_.empty())
            std::printf("no booted simulator\n");
    }
    ~OwnRuntime() {
        (void)platform::stopService();
        std::filesystem::remove_all(folder_);
    }
    OwnRuntime(const OwnRuntime&) = delete;
    OwnRuntime& operator=(const OwnRuntime&) = delete;

    // Empty when none is booted.
    const std::string& bootedSimulator() const { return booted_; }

  private:
    std::string folder_ = "/tmp/lumvane-bench-XXXXXX";
    std::string booted_;
};

// The booted iPhone's framebuffer and digitizer, with the Notes app open: its button changes
// colour as a finger goes down and up, so each touch changes the screen.
class NotesButton {
  public:
    explicit NotesButton(const std::string& udid) {
        const auto find = operation<decltype(&lvsim_device_find)>("lvsim_device_find");
        const auto framebuffer = operation<decltype(&lvsim_screen_framebuffer)>("lvsim_screen_framebuffer");
        const auto part = operation<decltype(&lvsim_hid_get_implementation)>("lvsim_hid_get_implementation");
        seed_ = operation<decltype(&lvsim_surface_seed)>("lvsim_surface_seed");
        touch_ = operation<decltype(&lvsim_digitizer_send)>("lvsim_digitizer_send");
        surface_ = find && framebuffer ? framebuffer(find(nullptr, udid.c_str()), 1) : nullptr;
        digitizer_ = part ? part(udid.c_str(), LVSIM_CAPABILITY_DIGITIZER) : nullptr;
        if (!isReady())
            return;
        const std::uint32_t home = seed_(surface_);
        touch_(digitizer_, 0.373, 0.105, LVSIM_EVENT_START, LVSIM_EDGE_NONE, 1);
        touch_(digitizer_, 0.373, 0.105, LVSIM_EVENT_END, LVSIM_EDGE_NONE, 1);
        (void)changedFrom(home);
    }
    ~NotesButton() {
        if (surface_)
            operation<decltype(&lvsim_surface_release)>("lvsim_surface_release")(surface_);
        if (digitizer_)
            operation<decltype(&lvsim_hid_part_release)>("lvsim_hid_part_release")(digitizer_);
    }
    NotesButton(const NotesButton&) = delete;
    NotesButton& operator=(const NotesButton&) = delete;

    bool isReady() const { return surface_ && digitizer_ && seed_ && touch_; }

    // Touches the button down (`down`) or up; true once the screen changed, within 1 s.
    bool press(bool down) {
        const std::uint32_t from = seed_(surface_);
        touch_(digitizer_, 0.168, 0.191, down ? LVSIM_EVENT_START : LVSIM_EVENT_END, LVSIM_EDGE_NONE, 1);
        return changedFrom(from);
    }

  private:
    // The seed moved from `from` and the picture is complete (an even seed).
    bool changedFrom(std::uint32_t from) {
        std::uint32_t now = seed_(surface_);
        const auto limit = BenchClock::now() + std::chrono::seconds(1);
        while ((now == from || (now & 1) != 0) && BenchClock::now() < limit)
            now = seed_(surface_);
        return now != from;
    }

    decltype(&lvsim_surface_seed) seed_ = nullptr;
    decltype(&lvsim_digitizer_send) touch_ = nullptr;
    lvsim_surface* surface_ = nullptr;
    lvsim_hid_part* digitizer_ = nullptr;
};

}  // namespace lumvane::bench
