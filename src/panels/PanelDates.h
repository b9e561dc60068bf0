#pragma once

#include <string>

#include "base/Clock.h"
#include "texts/Texts.h"

namespace lumvane::panels {

// The panels' own date words, in English and Spanish. Thread-safe.

// `date` relative to `now` in full words, with named days where the language has them: "now",
// "5 minutes ago", "yesterday", "in 2 days" / "ahora", "hace 5 minutos", "ayer", "dentro de 2 días".
// The largest unit that is at least one whole unit is used.
std::string relativeDateText(core::WallTime date, core::WallTime now, core::Language language);

// The abbreviated date with the short time, in the process's time zone: "Dec 17, 2026, 2:15 PM".
std::string dateTimeText(core::WallTime date, core::Language language);

// A count's text in the language's plural form: the table's `key` + "_one" for exactly one, else
// `key` + "_other", each given the count when it takes one.
std::string countedText(const std::string& key, std::int64_t count, core::Language language);

}  // namespace lumvane::panels
