#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texts/Texts.h"

namespace lumvane::simulators {

// The Xcode that the Mac has selected: where its tools live and which version it is. A plain
// value; XcodeLookup finds it once for the services that share it.
struct Xcode {
    // The selected developer directory, never empty, as xcode-select names it.
    std::string developerDirectory;
    // "CFBundleShortVersionString" of the Info.plist beside the developer directory, when readable.
    std::optional<std::string> version;

    bool operator==(const Xcode&) const = default;

    // Runs "/usr/bin/xcode-select -p" and makes the value from its answer. Blocking.
    static Xcode loadCurrent();

    // The value for a selection: the default developer directory when the selection is absent
    // or empty; the version read from the disk.
    static Xcode fromSelection(const std::optional<std::string>& selection);

    // The owner's text for a version that is absent or older than 27.2; nothing when it is fine.
    static std::optional<core::LocalizedText> problem(const std::optional<std::string>& version);

    // runToolText of this Xcode's simulator tool with these arguments. Blocking.
    std::optional<std::string> simctlText(const std::vector<std::string>& arguments) const;

    // The simulator tool and the device tool of this Xcode, as host paths.
    std::string simctlPath() const;
    std::string devicectlPath() const;
};

// Finds the selected Xcode once and keeps the answer for its own life. The application object owns
// the one its services share and hands it to them by reference; tests make their own, usually
// with a known answer. Thread-safe.
class XcodeLookup {
  public:
    using Loader = std::function<Xcode()>;

    // Looks up with `load` on first use; by default xcode-select is asked.
    explicit XcodeLookup(Loader load = &Xcode::loadCurrent);
    // A lookup whose answer is known from the start.
    explicit XcodeLookup(Xcode known);
    XcodeLookup(const XcodeLookup&) = delete;
    XcodeLookup& operator=(const XcodeLookup&) = delete;

    // The selected Xcode: the first call looks it up (xcode-select may run for up to 30 s) with no
    // lock held, calls meanwhile wait for that one answer, later calls return it at once. Blocking
    // on first use: reach it from background work.
    Xcode current();

  private:
    const Loader load_;
    std::mutex mutex_;
    // The one lookup's answer, made by the first caller; later callers wait on it, never on the lock.
    std::shared_future<Xcode> answer_;  // Guarded by mutex_.
};

// The path on this machine of a path that the Mac names: under the platform root, unless it
// already lies there (a developer directory printed by our own xcode-select may).
std::string hostPath(std::string_view macPath);

// Whether the integers of `version` (split at ".", empty and non-numeric parts left out) are
// lexicographically smaller than those of `minimum`.
bool isOlderVersion(std::string_view version, const std::vector<long long>& minimum);

}  // namespace lumvane::simulators
