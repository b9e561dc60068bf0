#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texts/Texts.h"

namespace lumvane::simulators {

// The Xcode that the Mac has selected: where its tools live and which version it is. A plain
// value. One process-wide value is made on first use and kept for the life of the process.
struct Xcode {
    // The selected developer directory, never empty, as xcode-select names it.
    std::string developerDirectory;
    // "CFBundleShortVersionString" of the Info.plist beside the developer directory, when readable.
    std::optional<std::string> version;

    bool operator==(const Xcode&) const = default;

    // The process-wide value: the first call runs xcode-select (up to 30 s) with no lock held, and
    // calls meanwhile wait for that one answer; later calls return it at once. Blocking on first
    // use: reach it from background work. Thread-safe.
    static Xcode current();

    // Runs "/usr/bin/xcode-select -p" and makes the value from its answer. Blocking.
    static Xcode loadCurrent();

    // The value for a selection: the default developer directory when the selection is absent
    // or empty; the version read from the disk.
    static Xcode fromSelection(const std::optional<std::string>& selection);

    // The owner's text for a version that is absent or older than 27.2; nothing when it is fine.
    static std::optional<core::LocalizedText> problem(const std::optional<std::string>& version);

    // runToolText of the simulator tool with these arguments. Blocking.
    static std::optional<std::string> simctlText(const std::vector<std::string>& arguments);

    // The simulator tool and the device tool of this Xcode, as host paths.
    std::string simctlPath() const;
    std::string devicectlPath() const;

    // Replaces the process-wide value, for tests that bring their own developer directory.
    static void setCurrentForTest(Xcode xcode);
};

// The path on this machine of a path that the Mac names: under the platform root, unless it
// already lies there (a developer directory printed by our own xcode-select may).
std::string hostPath(std::string_view macPath);

// Whether the integers of `version` (split at ".", empty and non-numeric parts left out) are
// lexicographically smaller than those of `minimum`.
bool isOlderVersion(std::string_view version, const std::vector<long long>& minimum);

}  // namespace lumvane::simulators
