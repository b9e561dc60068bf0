#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"

namespace lumvane::platform {

// Where the simulator runtime keeps its files, and where its programs sit under the platform root.
// Both sides (the service, and every tool or library that reaches it) derive the same places from
// the user's folders, so a tool started without an environment still finds the running service.
// Thread-safe as long as nobody changes the environment meanwhile.

// The developer directory that `xcode-select -p` reports; the tools live below it.
inline constexpr std::string_view kDeveloperDirectory = "/Applications/Xcode.app/Contents/Developer";
// The runtime service's program, under the platform root.
inline constexpr std::string_view kServiceProgram =
    "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/Resources/simruntimed";
inline constexpr std::string_view kSimctlProgram =
    "/Applications/Xcode.app/Contents/Developer/usr/bin/simctl";
inline constexpr std::string_view kDevicectlProgram =
    "/Applications/Xcode.app/Contents/Developer/usr/bin/devicectl";
inline constexpr std::string_view kXcodeSelectProgram = "/usr/bin/xcode-select";
// The iOS runtime's root folder (its System/Library/...), under the platform root.
inline constexpr std::string_view kRuntimeRoot =
    "/Library/Developer/CoreSimulator/Profiles/Runtimes/iOS 26.2.simruntime/Contents/Resources/RuntimeRoot";

// The root folder of a runtime's system under the platform root, by the runtime's name
// ("iOS 26.2"): its files (the UIKit "Paste" titles, keyboard layouts) are laid out below it.
std::string runtimeRootFolder(std::string_view platformRoot, std::string_view runtimeName);

// The folder of the service's socket and lock: the user's runtime folder.
std::string simulatorRuntimeFolder();
std::string simulatorSocketPath();
std::string simulatorLockPath();
// The device set, device types and runtimes: <data folder>/simulators.
std::string simulatorDataFolder();

// The platform root a program of ours sits in: its own path with `macPath` cut off the end; none
// when the path does not end so.
std::string rootOfProgram(std::string_view programPath, std::string_view macPath);
// The path of the running program (/proc/self/exe), or empty.
std::string ownProgramPath();

// Makes `path` (and its parents) as a folder only this user can enter, and refuses one that another
// user owns or that others may write to: a socket there must not be reachable or replaceable by
// anyone else. Gives an explanation on failure.
core::Status<std::string> makePrivateFolder(const std::string& path);

}  // namespace lumvane::platform
