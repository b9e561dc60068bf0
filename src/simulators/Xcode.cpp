/*
 * Finds the selected Xcode, builds the paths of its tools and judges its version.
 * XcodeLookup::current runs its loader at most once and shares the outcome through one future. The
 * default loader, loadCurrent, hands the answer of xcode-select to fromSelection, which settles
 * the directory and reads the version. The directory is stored as the Mac names it; hostPath turns
 * it into a path on this machine at each use.
 */
#include "simulators/Xcode.h"

#include <charconv>
#include <cstdlib>
#include <memory>

#include "platform/system/PlatformRoot.h"
#include "simulators/FileHelpers.h"
#include "simulators/ToolRunner.h"
#include "texts/SimulatorsTexts.h"

namespace lumvane::simulators {
namespace {

constexpr std::string_view kDefaultDeveloperDirectory = "/Applications/Xcode.app/Contents/Developer";
const std::vector<long long> kMinimumVersion{27, 2};

// The bundle version of the Info.plist in the folder that holds the developer directory.
std::optional<std::string> readVersion(const std::string& developerDirectory) {
    // Cuts off the last component: "/Applications/Xcode.app/Contents/Developer" leads to the
    // Info.plist in "/Applications/Xcode.app/Contents".
    const auto slash = developerDirectory.find_last_of('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return readPlistString(hostPath(developerDirectory.substr(0, slash)) + "/Info.plist",
                           "CFBundleShortVersionString");
}

}  // namespace

std::string hostPath(std::string_view macPath) {
    const std::string root = platform::platformRoot();
    // The slash after the root must match too: with a root of "/data", "/data/x" is returned as it
    // stands, but "/database" is still mapped. A root of "/" is left out because every absolute
    // path begins with it.
    if (root != "/" && macPath.size() > root.size() && macPath.substr(0, root.size()) == root &&
        macPath[root.size()] == '/') {
        return std::string(macPath);
    }
    return platform::platformPath(macPath);
}

XcodeLookup::XcodeLookup(Loader load) : load_(std::move(load)) {}

XcodeLookup::XcodeLookup(Xcode known) {
    std::promise<Xcode> value;
    value.set_value(std::move(known));
    // The future is valid from the start, so current never calls load_, which is empty here.
    answer_ = value.get_future().share();
}

Xcode XcodeLookup::current() {
    std::promise<Xcode> lookup;
    std::shared_future<Xcode> answer;
    bool looksUp = false;
    {
        std::scoped_lock lock(mutex_);
        // Valid means that a lookup was claimed, not that it has finished. Claiming it under the
        // lock leaves exactly one caller to run the loader.
        if (!answer_.valid()) {
            answer_ = lookup.get_future().share();
            looksUp = true;
        }
        answer = answer_;
    }
    // The lookup runs with no lock held; callers meanwhile wait for this same answer.
    if (looksUp) {
        try {
            lookup.set_value(load_());
        } catch (...) {
            // The exception becomes the kept answer: get rethrows it to the waiting callers and to
            // later ones, and the loader is not run again.
            lookup.set_exception(std::current_exception());
        }
    }
    return answer.get();
}

Xcode Xcode::loadCurrent() {
    // When the tool fails, runToolText gives nothing, and fromSelection then takes the default
    // directory.
    return fromSelection(runToolText(platform::platformPath("/usr/bin/xcode-select"), {"-p"}));
}

Xcode Xcode::fromSelection(const std::optional<std::string>& selection) {
    Xcode xcode;
    xcode.developerDirectory =
        (selection && !selection->empty()) ? *selection : std::string(kDefaultDeveloperDirectory);
    xcode.version = readVersion(xcode.developerDirectory);
    return xcode;
}

bool isOlderVersion(std::string_view version, const std::vector<long long>& minimum) {
    std::vector<long long> numbers;
    size_t start = 0;
    while (start <= version.size()) {
        auto end = version.find('.', start);
        if (end == std::string_view::npos)
            end = version.size();
        const auto segment = version.substr(start, end - start);
        long long number = 0;
        const auto [rest, error] = std::from_chars(segment.data(), segment.data() + segment.size(), number);
        // A part counts only if it is a number to its last character, so "2b" is skipped, as is
        // one too large for the type.
        if (!segment.empty() && error == std::errc() && rest == segment.data() + segment.size())
            numbers.push_back(number);
        start = end + 1;
    }
    // Against {27, 2}, "27.1.3" is older because 1 < 2, and "27.10" is not because 10 > 2. "27" is
    // older as a mere prefix, and so is a text without any numbers.
    return std::lexicographical_compare(numbers.begin(), numbers.end(), minimum.begin(), minimum.end());
}

std::optional<core::LocalizedText> Xcode::problem(const std::optional<std::string>& version) {
    if (!version)
        return texts::options_msg_no_xcode_selected_lumvane();
    if (isOlderVersion(*version, kMinimumVersion))
        return texts::options_msg_lumvane_needs_xcode_27(*version);
    return std::nullopt;
}

std::string Xcode::simctlPath() const {
    return hostPath(developerDirectory + "/usr/bin/simctl");
}
std::string Xcode::devicectlPath() const {
    return hostPath(developerDirectory + "/usr/bin/devicectl");
}

std::optional<std::string> Xcode::simctlText(const std::vector<std::string>& arguments) const {
    return runToolText(simctlPath(), arguments);
}

}  // namespace lumvane::simulators
