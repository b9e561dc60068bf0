#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace lumvane::platform {

// Replaces the file at `path` with `bytes` so that a reader, or the file after a crash, holds
// either the old or the new content, never a mix: a new file in the same folder is written,
// flushed to disk and renamed over the old one, then the folder is flushed. The new file gets
// `mode`. The folder must exist. Fails with the errno of the step that failed; the old file is
// then untouched. Thread-safe for different paths.
core::Status<int> writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// The whole content of a regular file; the errno on failure (ENOENT when it does not exist).
core::Result<std::string, int> readWholeFile(const std::string& path);

// Makes `path` and its missing parents with `mode` (existing folders keep theirs). The errno on failure.
core::Status<int> makeFolders(const std::string& path, mode_t mode);

}  // namespace lumvane::platform
