#pragma once

#include <string>
#include <vector>

#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"

namespace lumvane::platform {

// simctl's commands on a booted device's settings and its defaults. Each takes the device and the
// arguments that follow its UDID, writes what the command prints, and gives the exit status: 0 done,
// 1 failed (the reason on standard error), 64 a wrong command line.

// ui <device> appearance|increase_contrast|content_size [value]
int simctlUi(ServiceConnection& service, const std::string& udid, const std::vector<std::string>& arguments);
// status_bar <device> list|clear|override --option value ...
int simctlStatusBar(ServiceConnection& service, const std::string& udid,
                    const std::vector<std::string>& arguments);
// location <device> set <latitude>,<longitude> | clear
int simctlLocation(ServiceConnection& service, const std::string& udid,
                   const std::vector<std::string>& arguments);
int simctlOpenUrl(ServiceConnection& service, const std::string& udid,
                  const std::vector<std::string>& arguments);
// spawn <device> defaults [-container <app or group identifier>] domains | export <domain> <file or -> |
// read <domain> [key] | write <domain> <key> [-bool|-int|-float|-string] <value> | delete <domain> [key]
int simctlDefaults(ServiceConnection& service, const protocol::DeviceReply& device,
                   const std::vector<std::string>& arguments);

}  // namespace lumvane::platform
