#pragma once

#include <optional>
#include <string>

#include "base/UniqueFd.h"

namespace lumvane::simulators {

// Small file and text helpers for uploads, recordings, screenshots and log lines.
// All are thread-safe; the file helpers block on the disk.

// Removes the file or folder tree at `path`, first giving every folder in it the owner's read,
// write and search bits. True when nothing was there or it is gone; false when the removal failed,
// after the log line "could not remove <name>: <why>". Symbolic links are removed, never followed.
bool removeItemLogging(const std::string& path);

// Adds the owner's read, write and search bits to the folder at `path` and to every folder below
// it; files keep their permissions. Symbolic links are never followed. Failures are ignored.
void makeFoldersRemovable(const std::string& path);

// Makes a folder that only this user can enter (0700) in the system's temporary folder, named
// `prefix` + "-" + six random characters, and gives its path. Nothing when that fails, with errno
// saying why; no log line.
std::optional<std::string> makePrivateTemporaryFolder(const std::string& prefix);

// Creates the file at `path`, readable and writable by this user only (0600), and opens it for
// writing. Fails, with errno saying why and no log line, when anything is there already, a
// symbolic link included: nothing planted at the name is followed or written over.
std::optional<core::UniqueFd> createPrivateFile(const std::string& path);

// `value` with exactly `fractionDigits` digits after a full stop (rounded) and no grouping
// separators, whatever the process's locale: formatDecimal(2, 0.1) is "0.10".
std::string formatDecimal(int fractionDigits, double value);

// The string at `key` of the top dictionary of the property list (XML or binary) in the file at
// `path`; none when the file, the list, its top dictionary or that string is missing.
std::optional<std::string> readPlistString(const std::string& path, const char* key);

// A fresh random (version 4) UUID in upper-case text with hyphens.
std::string randomUuidText();

}  // namespace lumvane::simulators
