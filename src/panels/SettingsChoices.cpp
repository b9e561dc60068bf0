/*
 * Translates between the positions in the settings' pickers and the values kept in the defaults
 * store. Reading looks a stored value up in a fixed list and gives its position, or -1 when it is
 * not there; writing checks the position first and stores the value found at it. The order of each
 * list is therefore the order of its picker.
 */
#include "panels/SettingsChoices.h"

#include <algorithm>

#include "core/StoredSettings.h"
#include "model/StoredPreferences.h"
#include "platform/defaults/Defaults.h"

namespace lumvane::panels {
namespace {

// A position in these lists is what a picker hands back, so reordering or inserting changes what
// each row stores.
constexpr std::array<std::int64_t, 5> kIdleMinuteChoices{5, 10, 15, 30, 60};
constexpr std::array<std::int64_t, 4> kExpiryDayChoices{1, 7, 30, 0};
constexpr std::array<std::int64_t, 3> kActivityDayChoices{30, 90, 365};

int indexOf(std::span<const std::int64_t> choices, std::int64_t value) {
    const auto found = std::find(choices.begin(), choices.end(), value);
    return found == choices.end() ? -1 : static_cast<int>(found - choices.begin());
}

}  // namespace

const PeriodSetting kIdleMinutes{"idleMinutes", kIdleMinuteChoices, 10};
const PeriodSetting kExpiryDays{"defaultExpiryDays", kExpiryDayChoices, 30};
const PeriodSetting kActivityDays{"activityDays", kActivityDayChoices, 90};

int shownChoice(const PeriodSetting& setting, const platform::Defaults& defaults) {
    const std::string key(setting.key);
    // Presence is asked separately from the number: an absent key shows the fallback, while a key
    // that is present but yields no integer shows no selection.
    if (!defaults.object(key))
        return indexOf(setting.choices, setting.fallback);
    const auto stored = defaults.integer(key);
    return stored ? indexOf(setting.choices, *stored) : -1;
}

void storeChoice(const PeriodSetting& setting, platform::Defaults& defaults, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= setting.choices.size())
        return;
    // The value is stored, not the position: index 3 of the expiry choices stores 0.
    defaults.set(std::string(setting.key),
                 platform::DefaultsValue{setting.choices[static_cast<std::size_t>(index)]});
}

int languageIndex(const std::optional<std::string>& language) {
    // No override is looked up as the empty code, which stands first in the list, so it gives
    // index 0.
    const std::string_view code = language ? std::string_view(*language) : std::string_view();
    const auto found = std::find(kLanguageCodes.begin(), kLanguageCodes.end(), code);
    return found == kLanguageCodes.end() ? -1 : static_cast<int>(found - kLanguageCodes.begin());
}

bool chooseLanguage(platform::Defaults& defaults, int index, const std::optional<std::string>& atLaunch) {
    // Nothing is stored for a position outside the list, but the answer still tells whether the
    // override already stored differs from the one at launch.
    if (index < 0 || static_cast<std::size_t>(index) >= kLanguageCodes.size())
        return languageIndex(shell::storedLanguageOverride(defaults)) != languageIndex(atLaunch);
    const auto code = kLanguageCodes[static_cast<std::size_t>(index)];
    // The empty code becomes no override at all. With "en" at launch, index 0 gives none and the
    // result is true; index 1 gives "en" again and the result is false.
    const auto chosen = code.empty() ? std::nullopt : std::optional<std::string>(code);
    shell::setLanguageOverride(defaults, chosen);
    return chosen != atLaunch;
}

std::vector<bool> readNoticeSwitches(const platform::Defaults& defaults) {
    std::vector<bool> switches;
    for (const auto key : kNoticeSwitchKeys)
        switches.push_back(core::isNoticeKindOn(key, defaults));
    return switches;
}

SwitchChange storeNoticeSwitch(platform::Defaults& defaults, int index, bool on) {
    // The old values must be read before the store is written. With an index outside the list
    // nothing is written in between.
    SwitchChange change{readNoticeSwitches(defaults), {}};
    if (index >= 0 && static_cast<std::size_t>(index) < kNoticeSwitchKeys.size())
        defaults.set(std::string(kNoticeSwitchKeys[static_cast<std::size_t>(index)]),
                     platform::DefaultsValue{on});
    // Read back from the store, so the caller gets the switches as the rest of the system now
    // reads them.
    change.after = readNoticeSwitches(defaults);
    return change;
}

}  // namespace lumvane::panels
