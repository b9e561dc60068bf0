/*
 * Answers the client library's C interface from one scripted device and records selected calls as
 * text lines. lvfake_set_device replaces the script, restarts the clock for delayed listing and
 * clears the record; the lvsim functions then read their answers from the script, and lvfake_calls
 * returns the lines gathered since. One mutex guards this shared state, so calls may come from
 * several threads. Handles are allocated here and must come back through the matching release
 * function.
 */
#include "FakeClient.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/simulator/SimulatorClient.h"

// C linkage keeps the names unmangled and default visibility exports them, so that dlsym can find
// them by plain name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The handle carries no information, since the answers come from the script. A handle obtained
// earlier therefore sees each later change of the script.
struct lvsim_device {
    int unused;
};
// The part remembers its capability so that a barrier can be recorded with the number of the part
// it was sent to.
struct lvsim_hid_part {
    int capability;
};

namespace {

std::mutex mutex;
lvfake_device script{};                            // Guarded by mutex.
std::chrono::steady_clock::time_point scriptedAt;  // Guarded by mutex.
std::string calls;                                 // Guarded by mutex.
std::string answer;                                // the copy lvfake_calls hands out

// Takes the mutex itself, and std::mutex isn't recursive: callers must record first and lock
// afterwards, or they would block themselves.
void record(const std::string& call) {
    std::scoped_lock lock(mutex);
    calls += call + "\n";
}

// %g drops trailing zeros, giving "0.25" and "1" where std::to_string would give "0.250000" and
// "1.000000". The expected lines in the tests rely on this form.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

FAKE_EXPORT void lvfake_set_device(const lvfake_device* device) {
    std::scoped_lock lock(mutex);
    script = *device;
    scriptedAt = std::chrono::steady_clock::now();
    calls.clear();
}

FAKE_EXPORT const char* lvfake_calls(void) {
    std::scoped_lock lock(mutex);
    // The pointer refers to this copy, so later records don't disturb it; it is valid until the
    // next call of lvfake_calls.
    answer = calls;
    return answer.c_str();
}

FAKE_EXPORT lvsim_device* lvsim_device_find(const char*, const char* udid) {
    record(std::string("find ") + udid);
    std::scoped_lock lock(mutex);
    // Upper and lower case are treated alike.
    return strcasecmp(udid, script.udid) == 0 ? new lvsim_device{0} : nullptr;
}

FAKE_EXPORT void lvsim_device_release(lvsim_device* device) {
    delete device;
}

FAKE_EXPORT int lvsim_device_state(lvsim_device*, char* state, size_t capacity) {
    std::scoped_lock lock(mutex);
    std::snprintf(state, capacity, "%s", script.state);
    return 1;
}

// The time is written in either case; the return value alone tells whether it counts.
FAKE_EXPORT int lvsim_device_last_booted_at(lvsim_device*, double* seconds) {
    std::scoped_lock lock(mutex);
    *seconds = script.lastBoot;
    return script.hasLastBoot;
}

FAKE_EXPORT size_t lvsim_device_screens(lvsim_device*, lvsim_screen_info* screens, size_t capacity) {
    std::scoped_lock lock(mutex);
    // screenCount must not exceed four, the size of the script's arrays. With a smaller capacity
    // only that many entries are filled, but the full count is still returned.
    for (size_t i = 0; i < script.screenCount && i < capacity; ++i)
        screens[i] = lvsim_screen_info{script.screenIds[i], script.displayClasses[i], 100, 200, 2};
    return script.screenCount;
}

FAKE_EXPORT int lvsim_screen_ui_orientation(lvsim_device*, uint32_t screen, uint32_t* orientation) {
    record("orientation of " + std::to_string(screen));
    std::scoped_lock lock(mutex);
    *orientation = script.uiOrientation;
    return script.hasUiOrientation;
}

FAKE_EXPORT int lvsim_device_darwin_state(lvsim_device*, const char* name, uint64_t* state) {
    record(std::string("darwin ") + name);
    std::scoped_lock lock(mutex);
    *state = script.darwinState;
    return script.hasDarwinState;
}

FAKE_EXPORT size_t lvsim_coredevice_all_devices(char (*udids)[37], size_t capacity) {
    std::scoped_lock lock(mutex);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - scriptedAt;
    // Until the delay has passed the list is empty rather than an error, so a caller has to ask
    // again to see the device appear.
    if (waited.count() < script.listedAfterSeconds || capacity < 2)
        return 0;
    // Another device comes first, so a caller has to compare identifiers and can't simply take the
    // first entry. Each slot holds 36 characters and the closing null.
    std::snprintf(udids[0], 37, "%s", "00000000-0000-4000-8000-000000000000");
    std::snprintf(udids[1], 37, "%s", script.udid);
    return 2;
}

FAKE_EXPORT lvsim_hid_part* lvsim_hid_get_implementation(const char*, int capability) {
    // The request is recorded before it is decided, so a refused part shows up in the record too.
    record("part " + std::to_string(capability));
    std::scoped_lock lock(mutex);
    return capability == script.failingCapability ? nullptr : new lvsim_hid_part{capability};
}

FAKE_EXPORT void lvsim_hid_part_release(lvsim_hid_part* part) {
    delete part;
}

FAKE_EXPORT int lvsim_digitizer_send(lvsim_hid_part*, double across, double down, int type, int edge,
                                     int target) {
    // Recorded before the answer is chosen, as in the other send functions, so refused events also
    // leave a line.
    record("touch " + std::to_string(type) + " " + std::to_string(edge) + " " + number(across) + " " +
           number(down) + " " + std::to_string(target));
    std::scoped_lock lock(mutex);
    return script.refusesEvents ? 0 : 1;
}

FAKE_EXPORT int lvsim_keyboard_send(lvsim_hid_part*, uint16_t usage, int state) {
    record("key " + std::to_string(usage) + " " + std::to_string(state));
    std::scoped_lock lock(mutex);
    return script.refusesEvents ? 0 : 1;
}

FAKE_EXPORT int lvsim_button_send_custom(lvsim_hid_part*, int64_t page, int64_t usage, int state) {
    record("button " + std::to_string(page) + " " + std::to_string(usage) + " " + std::to_string(state));
    std::scoped_lock lock(mutex);
    return script.refusesEvents ? 0 : 1;
}

FAKE_EXPORT void lvsim_hid_send_barrier(lvsim_hid_part* part) {
    record("barrier " + std::to_string(part->capability));
}
