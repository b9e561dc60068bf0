#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::shell {

// Readers of the owner's stored preferences that the model, the share form and the access details
// consult, beside the core's (activity days, idle minutes, notice switches). Each reads the given
// store anew, so every reader agrees on defaults and allowed values; a value written by hand that
// is not allowed reads as the default. Thread-safe.

// "defaultExpiryDays": 0 (no expiry), 1 or 7 as stored; anything else, absent or not a number, 30.
std::int64_t storedDefaultExpiryDays(const platform::Defaults& defaults);

// A count of days, singular for one, in the current language: "1 day", "7 days".
std::string dayCount(std::int64_t days);

// The label of an expiry choice: "common_msg_no_expiry" for 0, else "lum_vane_settings_msg_in"
// around the count of days (singular for one), in the current language.
std::string expiryLabel(std::int64_t days);

// "usesLocalIP": links name the Mac by its local IPv4 address; false unless a true is stored.
bool storedUsesLocalIP(const platform::Defaults& defaults);
void storeUsesLocalIP(platform::Defaults& defaults, bool usesLocalIP);

// "stageDevice": the simulator the owner last chose for the stage; the feeds read it at start.
void storeStageDevice(platform::Defaults& defaults, const std::string& identifier);

// "isCertificateReminderShown": the reminder about the machine's own authority was shown once;
// false unless a true is stored. Never cleared by the application.
bool storedCertificateReminderShown(const platform::Defaults& defaults);
void storeCertificateReminderShown(platform::Defaults& defaults);

// The language the owner chose for the application: the first entry of "AppleLanguages" when it
// is a non-empty list of texts; none otherwise (the application then follows the system).
std::optional<std::string> storedLanguageOverride(const platform::Defaults& defaults);
// Stores `language` as the one entry of "AppleLanguages", or removes the key for none. Takes
// effect at the next launch.
void setLanguageOverride(platform::Defaults& defaults, const std::optional<std::string>& language);
// The override as it was stored when first read; later changes do not move it, so the settings
// can tell whether a restart is needed. Thread-safe.
class LaunchLanguage {
  public:
    const std::optional<std::string>& read(const platform::Defaults& defaults);

  private:
    std::once_flag once_;
    std::optional<std::string> language_;  // written once, under `once_`
};

// The process's launch language.
const std::optional<std::string>& launchLanguage(const platform::Defaults& defaults);

}  // namespace lumvane::shell
