#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "platform/simulator/PasteboardProtocol.h"

namespace lumvane::platform {

class ServiceConnection;

// The general pasteboard of the device a program runs in: a host program started by `simctl spawn`
// (the pasteboard tool among them) reaches it through this, as an app reaches its own. Every call
// asks the runtime service and waits at most 10 s. Thread rule: one thread at a time.
class DevicePasteboard {
  public:
    // The environment variable in which `simctl spawn` names the device.
    static constexpr const char* kDeviceVariable = "LUMVANE_SIMULATOR_UDID";

    // The pasteboard of the device this program was spawned in. Fails with an explanation when the
    // program was not spawned in a device or the runtime service cannot be reached.
    static core::Result<DevicePasteboard, std::string> ofSpawningDevice();
    // The pasteboard of device `udid`. Fails with an explanation.
    static core::Result<DevicePasteboard, std::string> ofDevice(std::string udid);

    DevicePasteboard(DevicePasteboard&&) noexcept;
    DevicePasteboard& operator=(DevicePasteboard&&) noexcept;
    ~DevicePasteboard();

    // Each gives what the pasteboard then holds, or the explanation of a failure.
    core::Result<protocol::PasteboardState, std::string> read();
    core::Result<protocol::PasteboardState, std::string> setText(const std::string& text);
    core::Result<protocol::PasteboardState, std::string> setData(const std::string& type,
                                                                 std::string_view data);
    core::Result<protocol::PasteboardState, std::string> clear();

  private:
    DevicePasteboard(std::string udid, std::unique_ptr<ServiceConnection> service);

    std::string udid_;
    std::unique_ptr<ServiceConnection> service_;
};

}  // namespace lumvane::platform
