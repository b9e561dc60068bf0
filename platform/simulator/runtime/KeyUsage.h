#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace lumvane::platform {

// What a keyboard usage (HID usage page 7) does on the device's US keyboard: the Qt key and the
// text it types, unshifted or shifted. Modifier usages (0xE0–0xE7) give nothing here; the device
// tracks them itself.
struct KeyStroke {
    int key;       // a Qt::Key value
    QString text;  // empty for keys that type nothing
};

std::optional<KeyStroke> keyForUsage(std::uint16_t usage, bool shifted);

// The modifier a usage holds: 0xE0/0xE4 control, 0xE1/0xE5 shift, 0xE2/0xE6 option, 0xE3/0xE7
// command; nothing for other usages.
enum class KeyModifier { Control, Shift, Option, Command };
std::optional<KeyModifier> modifierForUsage(std::uint16_t usage);

}  // namespace lumvane::platform
