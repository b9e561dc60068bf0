/*
 * Finds the folders that belong to a program's copy of the application. The installed layout is
 * filled in first from the program's own location, then the nearest build folders file, looked for
 * from the program's folder upwards, overrides the entries it names. The running program's result
 * is computed on first use and kept for the life of the process.
 */
#include "platform/system/InstallFolders.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

// For /usr/local/bin/lumvane the prefix is /usr/local, which gives /usr/local/share/lumvane as
// resources. The paths are only composed, not checked to exist.
InstallFolders installedAround(const std::string& program, const std::filesystem::path& programFolder) {
    const auto prefix = programFolder.parent_path();
    return {
        .program = program,
        .resources = (prefix / "share" / "lumvane").string(),
        .platformRoot = (prefix / "lib" / "lumvane" / "platform-root").string(),
        .desktopEntry = (prefix / "share" / "applications" / "lumvane.desktop").string(),
    };
}

void readBuildFolders(const std::string& text, InstallFolders& folders) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        // A line without "=" or with nothing after it is skipped, so the installed place stays.
        // The split is at the first "=", so a path may itself contain one.
        if (equals == std::string::npos || equals + 1 == line.size())
            continue;
        const auto name = line.substr(0, equals);
        auto path = line.substr(equals + 1);
        if (name == "resources")
            folders.resources = std::move(path);
        else if (name == "platform-root")
            folders.platformRoot = std::move(path);
        else if (name == "desktop-entry")
            folders.desktopEntry = std::move(path);
    }
}

}  // namespace

InstallFolders installFoldersOf(const std::string& executable) {
    const auto programFolder = std::filesystem::path(executable).parent_path();
    auto folders = installedAround(executable, programFolder);
    for (auto folder = programFolder; !folder.empty(); folder = folder.parent_path()) {
        if (const auto named = readWholeFile((folder / kBuildFoldersFile).string())) {
            readBuildFolders(*named, folders);
            break;
        }
        // The parent of "/" is "/" again, so without this stop the walk would never end.
        if (folder == folder.root_path())
            break;
    }
    return folders;
}

const InstallFolders& installFolders() {
    static const InstallFolders folders = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return installFoldersOf(error ? std::string() : executable.string());
    }();
    return folders;
}

}  // namespace lumvane::platform
