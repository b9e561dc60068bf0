#pragma once

#include <string>
#include <vector>

#include "platform/simulator/ServiceConnection.h"

namespace lumvane::platform {

// simctl's commands on a booted device's apps. Each takes the device's UDID and the arguments that
// follow it on the command line, writes what the command prints, and gives the exit status: 0 done,
// 1 failed (the reason on standard error), 64 a wrong command line.

int simctlInstall(ServiceConnection& service, const std::string& udid,
                  const std::vector<std::string>& arguments);
int simctlUninstall(ServiceConnection& service, const std::string& udid,
                    const std::vector<std::string>& arguments);
// `options` are the ones before the UDID ("--terminate-running-process").
int simctlLaunch(ServiceConnection& service, const std::string& udid, const std::vector<std::string>& options,
                 const std::vector<std::string>& arguments);
int simctlTerminate(ServiceConnection& service, const std::string& udid,
                    const std::vector<std::string>& arguments);
int simctlListApps(ServiceConnection& service, const std::string& udid,
                   const std::vector<std::string>& arguments);
int simctlAppContainer(ServiceConnection& service, const std::string& udid,
                       const std::vector<std::string>& arguments);
int simctlPrivacy(ServiceConnection& service, const std::string& udid,
                  const std::vector<std::string>& arguments);
// Reads the payload from the file the arguments name, or from standard input for "-".
int simctlPush(ServiceConnection& service, const std::string& udid,
               const std::vector<std::string>& arguments);
int simctlAddMedia(ServiceConnection& service, const std::string& udid,
                   const std::vector<std::string>& arguments);
// `spawn U launchctl list`: a header line, then one "<pid or ->\t<status>\t<label>" line per job.
int simctlLaunchctl(ServiceConnection& service, const std::string& udid,
                    const std::vector<std::string>& arguments);

}  // namespace lumvane::platform
