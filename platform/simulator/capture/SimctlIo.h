#pragma once

#include <string>
#include <vector>

namespace lumvane::platform {

class ServiceConnection;

// simctl's "io" command on a booted device's screen:
//   io <udid> screenshot --type=png [--display=N] <file.png>
//     writes the screen as a complete PNG, turned as the interface shows it;
//   io <udid> recordVideo [--codec=h264] [--force] [--display=N] <file.mov>
//     prints "Recording started" on standard error, records until SIGINT or SIGTERM and then
//     finishes the QuickTime movie.
// `arguments` are those after "io" (the UDID first). Gives the exit status: 0 done, 1 failed (one
// line on standard error), 64 for a wrong command line. `service` is borrowed.
int simctlIo(ServiceConnection& service, const std::vector<std::string>& arguments);

}  // namespace lumvane::platform
