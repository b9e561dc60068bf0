#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumvane::apps {

// The first `count` user-perceived characters of UTF-8 `text` (all of it when it has no more);
// invalid bytes count as one character each.
std::string firstCharacters(std::string_view text, std::size_t count);

// Whether `a` sorts before `b` in the order people expect of a list of app names: letter case
// ignored, runs of digits compared by their value ("app 9" before "App 10"). Thread-safe.
bool isNameBefore(std::string_view a, std::string_view b);

}  // namespace lumvane::apps
