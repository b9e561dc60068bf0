#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "core/ActivityFile.h"

namespace lumvane::core {

// The first characters that make a spreadsheet read a cell as a formula or split it: = + - @,
// tab, carriage return, line feed, and the full-width = + - @.
inline constexpr std::string_view kCsvFormulaStarts[] = {"=",  "+",      "-",      "@",      "\t",    "\r",
                                                         "\n", "\uFF1D", "\uFF0B", "\uFF0D", "\uFF20"};

// One quoted CSV field: an apostrophe goes before a text whose first character is one of
// kCsvFormulaStarts, inner double quotes are doubled, and the whole is put in double quotes (an
// empty text gives two double quotes). Pure.
std::string csvField(std::string_view text);

// The activity export: the localised header line, then one line of eight comma-separated fields
// per session and then per refused attempt, in the order given, every line ended by a line feed.
// Kind, name, browser, address and reason pass through csvField; dates (ISO 8601 with the local
// offset), minutes and empty fields stand bare. Open sessions count their minutes up to `now`.
// Pure apart from reading the time zone and the current language.
std::string activityCSVText(WallTime now, const std::vector<SessionRecord>& sessions,
                            const std::vector<RejectionRecord>& rejections);

}  // namespace lumvane::core
