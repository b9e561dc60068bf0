/*
 * Holds one device's settings in memory, backed by a JSON file under its data path. Construction
 * sets defaults and then replaces them with the stored settings if those can be read. Each change
 * is built on a copy, checked field by field, swapped in, written to disk and only then announced
 * through `changed`, so a refused or unsaved request leaves the old settings in force. The size
 * and option lists serve both as the accepted values and as the order used for stepping, scaling
 * and sorting.
 */
#include "platform/simulator/runtime/DeviceEnvironment.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

// The leading slash suits plain string concatenation with the data path; joined as a filesystem
// path, it would count as absolute and drop the data path.
constexpr std::string_view kFile = "/Library/Lumvane/environment.json";
// Parallel to `contentSizes()`: entry i is the scale of size i, so both need the same length and
// order. "accessibility-medium" is at index 7 and gives 1.6.
constexpr double kTextScales[] = {0.82, 0.88, 0.94, 1.0, 1.12, 1.24, 1.35, 1.6, 1.9, 2.35, 2.76, 3.12};
constexpr size_t kDefaultSize = 3;  // "large"

bool isWholeNumber(const std::string& text, int low, int high) {
    // The three-character limit keeps `std::stoi` from overflowing, and the digit test refuses
    // signs, spaces and fractions. Leading zeros pass: "007" counts as 7.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    const int value = std::stoi(text);
    return value >= low && value <= high;
}

// Whether an override's value is one its option takes. Fails with the text the caller sees.
core::Status<std::string> checkOverride(const protocol::StatusOverride& entry) {
    const auto& options = DeviceEnvironment::statusBarOptions();
    if (std::find(options.begin(), options.end(), entry.name) == options.end())
        return core::Failure("Unknown status bar option --" + entry.name);
    // Only these three options have a numeric range; the others take any text, even an empty one.
    // For batteryLevel "100" fits and "101" does not.
    const bool fits = entry.name == "wifiBars"       ? isWholeNumber(entry.value, 0, 3)
                      : entry.name == "cellularBars" ? isWholeNumber(entry.value, 0, 4)
                      : entry.name == "batteryLevel" ? isWholeNumber(entry.value, 0, 100)
                                                     : true;
    if (!fits)
        return core::Failure("Invalid value for --" + entry.name + ": " + entry.value);
    return core::Done{};
}

}  // namespace

DeviceEnvironment::DeviceEnvironment(const std::string& dataPath) : path_(dataPath + std::string(kFile)) {
    settings_.appearance = "light";
    settings_.contentSize = contentSizes()[kDefaultSize];
    const auto bytes = readWholeFile(path_);
    if (!bytes)
        return;
    protocol::SettingsReply stored;
    // The parse is told not to throw. Reading into a separate object keeps the defaults whole when
    // the conversion fails.
    if (protocol::fromJson(protocol::Json::parse(*bytes, nullptr, false), stored))
        settings_ = std::move(stored);
}

const std::vector<std::string>& DeviceEnvironment::contentSizes() {
    static const std::vector<std::string> sizes = {"extra-small",
                                                   "small",
                                                   "medium",
                                                   "large",
                                                   "extra-large",
                                                   "extra-extra-large",
                                                   "extra-extra-extra-large",
                                                   "accessibility-medium",
                                                   "accessibility-large",
                                                   "accessibility-extra-large",
                                                   "accessibility-extra-extra-large",
                                                   "accessibility-extra-extra-extra-large"};
    return sizes;
}

const std::vector<std::string>& DeviceEnvironment::statusBarOptions() {
    static const std::vector<std::string> options = {"time",         "dataNetwork",  "wifiMode",
                                                     "wifiBars",     "cellularMode", "cellularBars",
                                                     "operatorName", "batteryState", "batteryLevel"};
    return options;
}

double DeviceEnvironment::textScale() const {
    const auto& sizes = contentSizes();
    const auto found = std::find(sizes.begin(), sizes.end(), settings_.contentSize);
    // A stored size that is not in the list falls back to the unscaled 1.0.
    return found == sizes.end() ? 1.0 : kTextScales[found - sizes.begin()];
}

QString DeviceEnvironment::overridden(const std::string& name) const {
    for (const auto& entry : settings_.statusBar) {
        if (entry.name == name)
            return QString::fromStdString(entry.value);
    }
    return {};
}

core::Status<std::string> DeviceEnvironment::change(const protocol::ChangeSettingsRequest& change) {
    protocol::SettingsReply next = settings_;
    if (change.appearance) {
        if (*change.appearance != "light" && *change.appearance != "dark")
            return core::Failure("Invalid appearance: " + *change.appearance);
        next.appearance = *change.appearance;
    }
    if (change.increaseContrast)
        next.increaseContrast = *change.increaseContrast;
    if (change.contentSize) {
        const auto& sizes = contentSizes();
        // Steps start from the current size and stop at the ends without failing: at index 11,
        // "increment" gives min(12, 11) = 11.
        auto at = std::find(sizes.begin(), sizes.end(), next.contentSize) - sizes.begin();
        if (*change.contentSize == "increment") {
            at = std::min<long>(at + 1, static_cast<long>(sizes.size()) - 1);
        } else if (*change.contentSize == "decrement") {
            at = std::max<long>(at - 1, 0);
        } else {
            at = std::find(sizes.begin(), sizes.end(), *change.contentSize) - sizes.begin();
            if (at == static_cast<long>(sizes.size()))
                return core::Failure("Invalid content size: " + *change.contentSize);
        }
        next.contentSize = sizes[static_cast<size_t>(at)];
    }
    // Clearing comes before adding, so one request can replace the whole set of overrides.
    if (change.clearStatusBar)
        next.statusBar.clear();
    for (const auto& entry : change.statusBar) {
        if (auto fits = checkOverride(entry); !fits)
            return fits;
        // Dropping the old entry first means a name given twice in one request keeps its last
        // value.
        std::erase_if(next.statusBar, [&](const auto& old) { return old.name == entry.name; });
        next.statusBar.push_back(entry);
    }
    const auto& options = statusBarOptions();
    const auto rank = [&](const protocol::StatusOverride& entry) {
        return std::find(options.begin(), options.end(), entry.name) - options.begin();
    };
    // Puts the overrides in option order, whatever order the requests came in.
    std::sort(next.statusBar.begin(), next.statusBar.end(),
              [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    if (change.clearLocation)
        next.location.reset();
    if (change.location) {
        const auto& [latitude, longitude] = *change.location;
        // The finite test is needed because NaN compares false with both limits and would slip
        // through. Exactly 90 and 180 degrees are accepted.
        if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90 ||
            std::abs(longitude) > 180) {
            return core::Failure(std::string("The location is outside the globe"));
        }
        next.location = change.location;
    }
    // `save()` writes `settings_`, so the new settings must be in place before it runs; `before`
    // is kept to undo this if writing fails.
    const protocol::SettingsReply before = std::exchange(settings_, std::move(next));
    if (auto saved = save(); !saved) {
        settings_ = before;
        return saved;
    }
    // One signal serves all the properties, and it is sent even when the request altered no value.
    emit changed();
    return core::Done{};
}

core::Status<std::string> DeviceEnvironment::save() const {
    std::error_code error;
    // The error is not checked here: if the folder can't be made, the write below fails and
    // reports it.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
    // Mode 0600 lets only the owning user read or write the file.
    if (auto written = writeFileAtomically(path_, protocol::toJson(settings_).dump(2) + "\n", 0600); !written)
        return core::Failure("cannot write " + path_ + ": " +
                             std::generic_category().message(written.error()));
    return core::Done{};
}

}  // namespace lumvane::platform
