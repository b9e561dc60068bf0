#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exec/BlockingPool.h"
#include "simulators/SimulatorHID.h"

struct lvsim_hid_part;

namespace lumvane::simulators {

class ScreenNotes;
class XcodeLookup;

// The HID connection of one simulator through the device framework of the runtime's client
// library: a digitizer, a keyboard and a button part. Thread rule: one simulator input queue uses
// it; only the unflushed parts are shared, behind their own lock, never held during a call into
// the framework. Releasing it releases the parts.
class DTUHIDConnection final : public SimulatorHID {
  public:
    // The parts that took events since their last barrier.
    enum Unflushed : unsigned {
        digitizer = 1,
        keyboard = 2,
        button = 4,
    };

    // Opens the connection, blocking the calling thread for at most 7 s: noScreen when the device
    // does not show up within 2 s (or the UDID is not a UUID), unavailable when a part cannot be
    // had or opening takes too long. The opening runs on `blocking` while the caller waits; when
    // the wait gives up, it runs on and its result is dropped. `blocking` is borrowed and must
    // outlive the opening. Touches go to the screen in use as `notes` and the device set of `xcode`
    // (both borrowed, must outlive the connection) say.
    static core::Result<std::shared_ptr<DTUHIDConnection>, HIDFailure> open(core::BlockingPool& blocking,
                                                                            const std::string& udid,
                                                                            ScreenNotes& notes,
                                                                            XcodeLookup& xcode);

    ~DTUHIDConnection() override;

    core::Status<HIDFailure> sendTouch(TouchPhase phase, ScreenEdge edge, double across,
                                       double down) override;
    core::Status<HIDFailure> sendKey(HIDKey key, bool isDown) override;
    void flush() override;

    // The device framework's operations that a connection needs and that are missing, in list
    // order; all of them when the framework does not open. Looked up once per process, so a later
    // reloadCoreDeviceForTest does not change it (findMissingCoreDeviceSymbolsForTest does).
    static const std::vector<std::string>& findMissingCoreDeviceSymbols();
    // The same, from the library under another platform root, looked up anew; for tests.
    static std::vector<std::string> findMissingCoreDeviceSymbolsForTest(const std::string& platformRoot);
    // Whether the device of that UDID is listed by the device framework within 2 s (polled every 20 ms).
    static bool findRemoteDevice(const std::string& udid);
    // The touch target of a screen number: 2 to 10 address that display, anything else the main screen (1).
    static int digitizerTarget(int screenNumber);

    // Uses the client library under another platform root from now on; for tests. The library is
    // one per process (dlopen), so this reaches every connection opened afterwards. Safe while
    // other threads use it: an open connection keeps the library it was opened with, and no
    // library is ever closed, so its code stays mapped.
    static void reloadCoreDeviceForTest(const std::string& platformRoot);

    struct Parts;

  private:
    DTUHIDConnection(std::string udid, ScreenNotes& notes, XcodeLookup& xcode, std::unique_ptr<Parts> parts);
    core::Status<HIDFailure> refused();

    const std::string deviceID_;
    ScreenNotes& notes_;
    XcodeLookup& xcode_;
    const std::unique_ptr<Parts> parts_;
    std::mutex mutex_;
    unsigned unflushed_ = 0;  // Guarded by mutex_.
};

}  // namespace lumvane::simulators
