#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::platform {

// The filter of `log stream --predicate`: comparisons of a record's text fields joined by AND,
// for example `process == "backboardd" AND category == "TouchEvents"` or
// `processImagePath CONTAINS "/Notes.app/"`. Quoted texts take \\ and \" escapes; the keywords are
// matched without regard to case. Thread rule: a plain value.
class LogPredicate {
  public:
    // Nothing when the text is not such a filter. An empty text keeps every record.
    static std::optional<LogPredicate> parse(std::string_view text);

    // Whether a record passes; `field` gives a field's text, or nothing when the record lacks it
    // (a comparison with a missing field fails).
    bool matches(const std::function<std::optional<std::string>(const std::string&)>& field) const;

  private:
    struct Comparison {
        std::string field;
        bool contains;  // false: equality
        std::string value;
    };
    std::vector<Comparison> comparisons_;
};

}  // namespace lumvane::platform
