/*
 * Maps the owner's settings to typed values in a key-value store and builds the labels of the
 * expiry choices. The readers turn absent or unusable values into a fallback, and the setters
 * write straight through. The launch language is the exception: it is read once per process and
 * then held, so it can differ from what setLanguageOverride has stored since.
 */
#include "model/StoredPreferences.h"

#include "platform/defaults/Defaults.h"
#include "texts/ModelTexts.h"

namespace lumvane::shell {
namespace {

constexpr const char* kLanguagesKey = "AppleLanguages";

}  // namespace

std::int64_t storedDefaultExpiryDays(const platform::Defaults& defaults) {
    // Any stored number whose value is a whole 0, 1 or 7 (an integer, or a real written by hand).
    const auto days = defaults.real("defaultExpiryDays");
    // An empty optional equals none of these numbers, so an absent value falls through to 30, as
    // does 7.5.
    if (days == 0.0 || days == 1.0 || days == 7.0)
        return static_cast<std::int64_t>(*days);
    return 30;
}

std::string dayCount(std::int64_t days) {
    return (days == 1 ? texts::lum_vane_settings_msg_days_one(days)
                      : texts::lum_vane_settings_msg_days_other(days))
        .text();
}

std::string expiryLabel(std::int64_t days) {
    if (days == 0)
        return texts::common_msg_no_expiry().text();
    return texts::lum_vane_settings_msg_in(dayCount(days)).text();
}

bool storedUsesLocalIP(const platform::Defaults& defaults) {
    return defaults.boolean("usesLocalIP").value_or(false);
}

void storeUsesLocalIP(platform::Defaults& defaults, bool usesLocalIP) {
    defaults.set("usesLocalIP", platform::DefaultsValue{usesLocalIP});
}

void storeStageDevice(platform::Defaults& defaults, const std::string& identifier) {
    defaults.set("stageDevice", platform::DefaultsValue{identifier});
}

bool storedCertificateReminderShown(const platform::Defaults& defaults) {
    return defaults.boolean("isCertificateReminderShown").value_or(false);
}

void storeCertificateReminderShown(platform::Defaults& defaults) {
    defaults.set("isCertificateReminderShown", platform::DefaultsValue{true});
}

std::optional<std::string> storedLanguageOverride(const platform::Defaults& defaults) {
    const auto stored = defaults.object(kLanguagesKey);
    if (!stored)
        return std::nullopt;
    const auto* list = std::get_if<platform::DefaultsValue::List>(&stored->value);
    if (!list || list->empty())
        return std::nullopt;
    // The whole list is checked although only its front is returned: "es" followed by a number
    // yields none, not "es".
    for (const auto& entry : *list) {
        if (!std::holds_alternative<std::string>(entry.value))
            return std::nullopt;
    }
    return std::get<std::string>(list->front().value);
}

void setLanguageOverride(platform::Defaults& defaults, const std::optional<std::string>& language) {
    if (language)
        defaults.set(kLanguagesKey, platform::DefaultsValue{platform::DefaultsValue::List{{*language}}});
    else
        defaults.remove(kLanguagesKey);
}

const std::optional<std::string>& LaunchLanguage::read(const platform::Defaults& defaults) {
    // If the read throws, the flag stays unset and the next call tries again; after a success
    // `defaults` is ignored.
    std::call_once(once_, [&] { language_ = storedLanguageOverride(defaults); });
    return language_;
}

const std::optional<std::string>& launchLanguage(const platform::Defaults& defaults) {
    // The first call fixes the value for the process, so it has to come before any
    // setLanguageOverride to capture the language of the launch.
    static LaunchLanguage process;
    return process.read(defaults);
}

}  // namespace lumvane::shell
