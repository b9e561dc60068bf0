#pragma once

#include <algorithm>
#include <atomic>
#include <string>

#include "base/Result.h"

namespace lumvane::platform {

// Unpacks a ZIP archive into a folder, the way the system's unpack tool is relied on to: the
// folder is made when missing; an entry whose name is absolute, holds a ".." component, a "\" or
// a NUL, or that would be written through a link, stops the unpack. Whatever this unpack wrote is
// removed again when it fails or is stopped, so a failed unpack leaves the folder as it found it.
// Blocking; changes the process's current folder to the destination, so one unpack at a time.
struct ZipUnpacker {
    // Set from outside (a signal handler) to stop between two writes.
    const std::atomic<bool>* stop = nullptr;

    // Fails with a one-line explanation.
    core::Status<std::string> unpack(const std::string& archive, const std::string& destination) const;
};

// Whether a ZIP entry name may be unpacked: not empty, not absolute, no "\" and no ".."
// component. (A NUL is caught in the raw directory, before names become C strings.)
bool isSafeEntryName(const std::string& name);

}  // namespace lumvane::platform
