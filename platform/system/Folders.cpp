/*
 * Works out the user's folders as path strings from the environment, with fallbacks. The data,
 * config and runtime folders get the application's name appended, while the home and temporary
 * folders are returned bare. Every call reads the environment again, so nothing is cached between
 * calls.
 */
#include "platform/system/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace lumvane::platform {
namespace {

// Only an absolute path counts; a relative or empty value is treated like an unset variable, and
// the caller's fallback applies.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] == '/') ? value : std::string();
}

}  // namespace

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::string dataFolder() {
    std::string base = environment("XDG_DATA_HOME");
    if (base.empty())
        base = homeFolder() + "/.local/share";
    return base + "/lumvane";
}

std::string configFolder() {
    std::string base = environment("XDG_CONFIG_HOME");
    if (base.empty())
        base = homeFolder() + "/.config";
    return base + "/lumvane";
}

std::string runtimeFolder() {
    const std::string base = environment("XDG_RUNTIME_DIR");
    if (!base.empty())
        return base + "/lumvane";
    // Programs started without an environment must find the same folder as the session that
    // started the others, so the login's own runtime folder comes before the shared /tmp.
    const std::string login = "/run/user/" + std::to_string(::getuid());
    struct stat info {};
    // The folder must belong to this user; otherwise the /tmp name, which carries the user id, is
    // used.
    if (::stat(login.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
        return login + "/lumvane";
    }
    return "/tmp/lumvane-" + std::to_string(::getuid());
}

std::string temporaryFolder() {
    std::string base = environment("TMPDIR");
    if (base.empty())
        base = "/tmp";
    // Trailing slashes go, so callers can append "/name": "/var/tmp//" becomes "/var/tmp", while
    // "/" stays as it is.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

}  // namespace lumvane::platform
