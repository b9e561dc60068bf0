#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumvane::input {

// What a simulator's pasteboard held before typing put a text on it: its text (empty when it held
// none or reading it failed) and its other item types, which cannot be put back.
struct SavedPasteboard {
    std::string savedText;
    std::vector<std::string> otherTypes;
    bool operator==(const SavedPasteboard&) const = default;
};

// The simulator pasteboard's side of pasting: the pasteboard tool clippen, run inside a simulator
// with the simulator tool's spawn command, and the simulator tool's pbpaste. Every run has a
// time-out of 300 s and blocks the calling thread. Thread-safe.
namespace Pasteboard {

// The tools a paste runs: the simulator tool, and the pasteboard tool (none when the application
// does not have it).
struct Tools {
    std::string simctlPath;
    std::optional<std::string> toolPath;
};

// The pasteboard tool beside the running application (its build folder), else where the install
// puts it ("../libexec/lumvane/clippen" from the application); looked up once per process.
const std::optional<std::string>& toolURL();
// The same lookup from the application's executable path.
std::optional<std::string> findTool(const std::string& executablePath);

// The types that hold text.
const std::set<std::string>& textTypes();

// Saves what the pasteboard of `udid` holds and puts `text` (UTF-8) on it. Nothing when the tool is
// missing or the text did not take, when the caller must not paste.
std::shared_ptr<const SavedPasteboard> putText(const std::string& text, const std::string& udid,
                                               const Tools& tools);
// Puts the saved text back, or empties the pasteboard when there was none; failures only logged.
void restore(const SavedPasteboard& saved, const std::string& udid, const Tools& tools);

}  // namespace Pasteboard

}  // namespace lumvane::input
