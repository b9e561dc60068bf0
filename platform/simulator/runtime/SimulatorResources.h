#pragma once

namespace lumvane::platform {

// Makes the device scenes (compiled into the runtime library) loadable from "qrc:/lumvane/simulator/".
// Call once before booting a device.
void loadSimulatorScenes();

}  // namespace lumvane::platform
