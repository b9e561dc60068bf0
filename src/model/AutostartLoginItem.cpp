#include "model/AutostartLoginItem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "access/Access.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Folders.h"

namespace lumvane::shell {
namespace {

// True when the entry's own group says "Hidden=true": the desktop then ignores it.
bool isHidden(const std::string& entry) {
    std::istringstream lines(entry);
    bool isMainGroup = false;
    for (std::string line; std::getline(lines, line);) {
        const auto text = access::trimmed(line);
        if (text.starts_with('['))
            isMainGroup = text == "[Desktop Entry]";
        else if (isMainGroup && text == "Hidden=true")
            return true;
    }
    return false;
}

// The Exec value that starts `program` without arguments: quoted when it holds a character the
// desktop would read as syntax. Inside the quotes '"', '`', '$' and the backslash take a backslash, and every
// backslash is doubled again by the escape of string values, which is read first.
std::string execValue(const std::string& program) {
    const bool quoted = program.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string value = quoted ? "\"" : "";
    for (const char c : program) {
        if (c == '%')
            value += '%';
        else if (c == '"' || c == '`' || c == '$')
            value += "\\\\";
        else if (c == '\\')
            value += "\\\\\\";
        value += c;
    }
    return quoted ? value + "\"" : value;
}

// `entry` with the Exec line of its main group starting `program`.
std::string startingProgram(const std::string& entry, const std::string& program) {
    std::istringstream lines(entry);
    std::string result;
    bool isMainGroup = false;
    for (std::string line; std::getline(lines, line);) {
        const auto text = access::trimmed(line);
        if (text.starts_with('['))
            isMainGroup = text == "[Desktop Entry]";
        const auto equals = text.find('=');
        if (isMainGroup && equals != std::string::npos && access::trimmed(text.substr(0, equals)) == "Exec")
            line = "Exec=" + execValue(program);
        result += line + "\n";
    }
    return result;
}

LoginItemError errorOf(int number) {
    return {std::strerror(number), false};
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(std::string installedEntry, std::string program,
                                       std::function<void(const std::string& folder)> showFolder)
    : installedEntry_(std::move(installedEntry)),
      program_(std::move(program)),
      showFolder_(std::move(showFolder)) {}

std::string AutostartLoginItem::autostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return std::string(config) + "/autostart";
    return platform::homeFolder() + "/.config/autostart";
}

std::string AutostartLoginItem::entryPath() const {
    return autostartFolder() + "/" + fileName(installedEntry_);
}

LoginItemStatus AutostartLoginItem::status() const {
    const auto entry = platform::readWholeFile(entryPath());
    if (entry)
        return isHidden(*entry) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
    if (!platform::readWholeFile(installedEntry_))
        return LoginItemStatus::notFound;
    return LoginItemStatus::notRegistered;
}

std::optional<LoginItemError> AutostartLoginItem::change(bool on) {
    if (!on) {
        if (std::remove(entryPath().c_str()) != 0 && errno != ENOENT)
            return errorOf(errno);
        return std::nullopt;
    }
    const auto installed = platform::readWholeFile(installedEntry_);
    if (!installed)
        return errorOf(installed.error());
    if (const auto made = platform::makeFolders(autostartFolder(), 0700); !made)
        return errorOf(made.error());
    // A program path with a line break cannot be written as an Exec value.
    const bool starts = !program_.empty() && program_.find('\n') == std::string::npos;
    const auto entry = starts ? startingProgram(*installed, program_) : *installed;
    if (const auto written = platform::writeFileAtomically(entryPath(), entry, 0644); !written)
        return errorOf(written.error());
    return std::nullopt;
}

void AutostartLoginItem::openSettings() {
    if (showFolder_)
        showFolder_(autostartFolder());
}

}  // namespace lumvane::shell
