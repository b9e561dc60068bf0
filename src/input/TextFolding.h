#pragma once

#include <string>
#include <string_view>

namespace lumvane::input {

// Text compared the way a reader compares it on screen. Pure functions; well-formed UTF-8 in and
// out (ill-formed bytes are read as U+FFFD).

// `text` without its diacritics (canonical decomposition, combining marks removed), in composed
// form: "Ünïcode" gives "Unicode".
std::string withoutDiacritics(std::string_view text);

// `text` case-folded and without diacritics, trimmed of white space and line breaks at both ends:
// the form in which screen texts are searched ("  Añadir " and "AÑADIR" fold alike).
std::string foldedText(std::string_view text);

}  // namespace lumvane::input
