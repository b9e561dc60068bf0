#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::panels {

// One of the stored periods the Sessions settings offer: the choices in the order the picker lists
// them and the value the rest of the system reads when the stored one is not among them.
struct PeriodSetting {
    std::string_view key;
    std::span<const std::int64_t> choices;
    std::int64_t fallback;
};

// "idleMinutes": 5, 10, 15, 30, 60; 10 by default.
extern const PeriodSetting kIdleMinutes;
// "defaultExpiryDays": 1, 7, 30, 0 (no expiry); 30 by default.
extern const PeriodSetting kExpiryDays;
// "activityDays": 30, 90, 365; 90 by default.
extern const PeriodSetting kActivityDays;

// The index of the choice the picker shows: the stored value's; the default's when nothing is
// stored; -1 (no selection) for a stored value that is not a choice, while the system uses the
// default for it.
int shownChoice(const PeriodSetting& setting, const platform::Defaults& defaults);
// Stores the choice at `index`; an index outside the choices stores nothing.
void storeChoice(const PeriodSetting& setting, platform::Defaults& defaults, int index);

// The application's languages in the picker's order: none (the system's), "en", "es".
inline constexpr std::array<std::string_view, 3> kLanguageCodes{"", "en", "es"};
// The picker's index of a stored override; -1 for a code the application does not offer.
int languageIndex(const std::optional<std::string>& language);
// Stores the language at `index` as the override (none for the system's) and tells whether the
// restart row shows: the choice differs from the override in effect at launch.
bool chooseLanguage(platform::Defaults& defaults, int index, const std::optional<std::string>& atLaunch);

// The six notice switches in the settings' order; absent reads as on.
inline constexpr std::array<std::string_view, 6> kNoticeSwitchKeys{
    "notifiesOnConnect",           "notifiesOnRejection",   "notifiesOnSimulatorOff",
    "notifiesOnCertificateExpiry", "notifiesOnOwnerAction", "notifiesOnUpdate"};
std::vector<bool> readNoticeSwitches(const platform::Defaults& defaults);

// A switch's change: the six values before and after it, for the permission request.
struct SwitchChange {
    std::vector<bool> before;
    std::vector<bool> after;
};
// Stores only the switch at `index`; an index outside the six stores nothing.
SwitchChange storeNoticeSwitch(platform::Defaults& defaults, int index, bool on);

}  // namespace lumvane::panels
