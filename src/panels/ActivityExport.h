#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/Result.h"

namespace lumvane::panels {

// The place the owner picks for a file in the system's save panel. GUI thread only.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // The chosen path, or none when the owner cancelled. `proposedName` is shown as the file name.
    virtual std::optional<std::string> chooseSaveFile(const std::string& proposedName) = 0;
};

// The activity CSV as the export writes it: the text's UTF-8 bytes, without a byte-order mark and
// with its line ends unchanged. A plain value.
struct ActivityCSV {
    std::string text;
};

// Writes `bytes` to `path` as a whole: into a temporary file beside it, then renamed over it, so a
// failed write leaves no half file and an existing file untouched. Fails with the system's
// description of the error.
core::Status<std::string> writeWholeFile(const std::string& path, const std::string& bytes);

// Saves a held CSV through the chooser, and keeps the description of a failed save for the alert
// until the owner dismisses it. GUI thread only.
class ActivityExport {
  public:
    // `log` gets one line per failed save. Both borrowed: they must outlive the export.
    ActivityExport(FileChooser& chooser, std::function<void(const std::string&)> log);

    // Holds `csv` and opens the save panel; the held CSV is cleared when the panel closes in any way.
    // Saved: nothing more; cancelled: nothing at all; failed: the log line "could not export the
    // activity: " with the error, and the failure is kept for the alert.
    void exportCSV(ActivityCSV csv);
    const std::optional<ActivityCSV>& csv() const { return csv_; }
    // The alert's message while a failure waits; dismissing clears it.
    const std::optional<std::string>& failure() const { return failure_; }
    void dismissFailure() { failure_.reset(); }

  private:
    FileChooser& chooser_;
    std::function<void(const std::string&)> log_;
    std::optional<ActivityCSV> csv_;
    std::optional<std::string> failure_;
};

}  // namespace lumvane::panels
