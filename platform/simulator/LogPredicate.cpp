/*
 * Turns a filter text into a list of comparisons and tests records against it. parse() drives a
 * Scanner that moves forward through the text, reading field, operator and quoted value in turn
 * until the text ends or AND leads to the next comparison. matches() then asks the caller for each
 * field and stops at the first comparison that fails.
 */
#include "platform/simulator/LogPredicate.h"

#include <cctype>

namespace lumvane::platform {
namespace {

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    bool atEnd() {
        skipSpace();
        return at_ == text_.size();
    }
    std::string word() {
        skipSpace();
        const size_t start = at_;
        // Stopping at any other character lets process=="x" scan without spaces. When no word
        // starts here the result is empty, which parse() rejects.
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
            ++at_;
        return std::string(text_.substr(start, at_ - start));
    }
    bool symbol(std::string_view expected) {
        skipSpace();
        // A mismatch skips spaces but consumes nothing else, so parse() can go on to read CONTAINS
        // from the same place.
        if (text_.substr(at_, expected.size()) != expected)
            return false;
        at_ += expected.size();
        return true;
    }
    std::optional<std::string> quoted() {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '"')
            return std::nullopt;
        std::string value;
        for (++at_; at_ < text_.size(); ++at_) {
            char c = text_[at_];
            if (c == '"') {
                ++at_;
                return value;
            }
            // The character after a backslash is taken literally, whatever it is, so an escaped
            // quote does not end the text. A backslash at the very end fails.
            if (c == '\\') {
                if (++at_ == text_.size())
                    return std::nullopt;
                c = text_[at_];
            }
            value += c;
        }
        return std::nullopt;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<LogPredicate> LogPredicate::parse(std::string_view text) {
    LogPredicate predicate;
    Scanner scanner(text);
    if (scanner.atEnd())
        return predicate;
    for (;;) {
        Comparison comparison;
        comparison.field = scanner.word();
        if (comparison.field.empty())
            return std::nullopt;
        if (scanner.symbol("==")) {
            comparison.contains = false;
        } else if (upper(scanner.word()) == "CONTAINS") {
            comparison.contains = true;
        } else {
            return std::nullopt;
        }
        auto value = scanner.quoted();
        if (!value)
            return std::nullopt;
        comparison.value = std::move(*value);
        predicate.comparisons_.push_back(std::move(comparison));
        if (scanner.atEnd())
            return predicate;
        // A trailing AND is rejected on the next pass, where the field word comes back empty.
        if (upper(scanner.word()) != "AND")
            return std::nullopt;
    }
}

bool LogPredicate::matches(const std::function<std::optional<std::string>(const std::string&)>& field) const {
    // With no comparisons the loop body never runs and the record passes, which is how an empty
    // filter keeps everything.
    for (const auto& comparison : comparisons_) {
        const auto value = field(comparison.field);
        if (!value)
            return false;
        const bool holds = comparison.contains ? value->find(comparison.value) != std::string::npos
                                               : *value == comparison.value;
        if (!holds)
            return false;
    }
    return true;
}

}  // namespace lumvane::platform
