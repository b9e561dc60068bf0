/*
 * Puts text on a simulator's pasteboard for typing and afterwards puts the old text back. toolURL
 * finds the helper beside the running program once; putText saves the old text, runs the helper
 * inside the simulator and returns what restore later needs. Only text is saved, so restore logs
 * the names of the other types. Without a tool path both do nothing.
 */
#include "input/Pasteboard.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/Utf8.h"
#include "simulators/ToolRunner.h"

namespace lumvane::input::Pasteboard {
namespace {

constexpr double kToolTimeout = 300;

// On Linux this link leads to the running program with symbolic links resolved, which findTool
// relies on when it climbs to the parent folder.
std::optional<std::string> executablePath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path.string();
}

// Directories often carry the execute bit too, so the file type is checked as well. An error
// counts as no.
bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// One type per line, blank lines dropped. Invalid UTF-8 is replaced first, since the names end up
// in a log message.
std::vector<std::string> reportedTypes(const std::string& output) {
    std::vector<std::string> types;
    const std::string text = core::replacingInvalidUtf8(output);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start)
            types.push_back(text.substr(start, stop - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return types;
}

}  // namespace

// The first executable candidate wins: for "/opt/x/bin/app" that is "/opt/x/bin/clippen", then
// "/opt/x/libexec/lumvane/clippen".
std::optional<std::string> findTool(const std::string& executable) {
    const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
    // The executable's path is already resolved, so its folder's parent is read as written.
    for (const auto& candidate :
         {folder / "clippen", (folder / ".." / "libexec" / "lumvane" / "clippen").lexically_normal()}) {
        if (isExecutableFile(candidate))
            return candidate.string();
    }
    return std::nullopt;
}

const std::optional<std::string>& toolURL() {
    // Looked up on the first call and kept for the life of the process, a failed search included,
    // so a tool installed later is noticed only after a restart.
    static const std::optional<std::string> tool = [] {
        const auto executable = executablePath();
        return executable ? findTool(*executable) : std::nullopt;
    }();
    return tool;
}

const std::set<std::string>& textTypes() {
    static const std::set<std::string> types{"public.utf8-plain-text", "public.utf16-plain-text",
                                             "public.plain-text", "public.text"};
    return types;
}

// Null means that the tool is missing, could not be run or reported failure; the caller then has
// nothing to pass to restore.
std::shared_ptr<const SavedPasteboard> putText(const std::string& text, const std::string& udid,
                                               const Tools& tools) {
    if (!tools.toolPath)
        return nullptr;
    // Must come before the tool runs, because the new text replaces the old. If this read fails,
    // the text is still put and savedText is not filled in.
    const auto old =
        simulators::runTool(tools.simctlPath, {"pbpaste", udid}, std::nullopt, false, {}, kToolTimeout);
    const auto report = simulators::runTool(tools.simctlPath, {"spawn", udid, *tools.toolPath, "--report"},
                                            text, false, {}, kToolTimeout);
    if (!report || report->status != 0)
        return nullptr;
    auto saved = std::make_shared<SavedPasteboard>();
    if (old && old->status == 0)
        saved->savedText = core::replacingInvalidUtf8(old->output);
    for (auto& type : reportedTypes(report->output))
        if (!textTypes().contains(type))
            saved->otherTypes.push_back(std::move(type));
    return saved;
}

void restore(const SavedPasteboard& saved, const std::string& udid, const Tools& tools) {
    if (!tools.toolPath)
        return;
    // With no saved text the pasteboard is cleared, so the typed text does not stay behind.
    const auto run = saved.savedText.empty()
                         ? simulators::runTool(tools.simctlPath, {"spawn", udid, *tools.toolPath, "--clear"},
                                               std::string(), false, {}, kToolTimeout)
                         : simulators::runTool(tools.simctlPath, {"spawn", udid, *tools.toolPath},
                                               saved.savedText, false, {}, kToolTimeout);
    if (!run || run->status != 0) {
        core::log("the pasteboard of " + udid + " could not be put back after typing");
        return;
    }
    if (saved.otherTypes.empty())
        return;
    std::string names;
    for (const auto& type : saved.otherTypes)
        names += (names.empty() ? "" : ", ") + type;
    core::log("the pasteboard of " + udid + " got back its text only, not " + names);
}

}  // namespace lumvane::input::Pasteboard
