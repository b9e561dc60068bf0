/*
 * Builds the paths the simulator runtime uses and makes folders that only the current user can
 * enter. The path functions join fixed suffixes to a base folder, so the socket and the lock land
 * side by side.
 */
#include "platform/simulator/SimulatorLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/AtomicFile.h"
#include "platform/system/Folders.h"

namespace lumvane::platform {

std::string simulatorRuntimeFolder() {
    return runtimeFolder();
}

std::string runtimeRootFolder(std::string_view platformRoot, std::string_view runtimeName) {
    return std::string(platformRoot) + "/Library/Developer/CoreSimulator/Profiles/Runtimes/" +
           std::string(runtimeName) + ".simruntime/Contents/Resources/RuntimeRoot";
}

std::string simulatorSocketPath() {
    return simulatorRuntimeFolder() + "/simruntime.sock";
}

std::string simulatorLockPath() {
    return simulatorRuntimeFolder() + "/simruntime.lock";
}

std::string simulatorDataFolder() {
    return dataFolder() + "/simulators";
}

// With "/opt/root/usr/bin/xcode-select" and "/usr/bin/xcode-select" this gives "/opt/root". A path
// equal to macPath has no root in front and gives the same empty answer as a mismatch.
std::string rootOfProgram(std::string_view programPath, std::string_view macPath) {
    if (programPath.size() <= macPath.size() || !programPath.ends_with(macPath))
        return {};
    return std::string(programPath.substr(0, programPath.size() - macPath.size()));
}

std::string ownProgramPath() {
    char buffer[4096];
    // readlink writes no terminating NUL, so the returned length delimits the string.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

core::Status<std::string> makePrivateFolder(const std::string& path) {
    if (const auto made = makeFolders(path, 0700); !made) {
        return core::Failure("cannot make " + path + ": " + std::strerror(made.error()));
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at `path` is refused even when it points to
    // a folder.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return core::Failure(path + " is not a folder");
    }
    if (info.st_uid != ::getuid())
        return core::Failure(path + " belongs to another user");
    // A folder that already existed may have wider rights: 0755 & 0077 is 0055, so it is narrowed
    // to 0700.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return core::Failure(path + " is open to other users and cannot be closed");
    }
    return core::Done{};
}

}  // namespace lumvane::platform
