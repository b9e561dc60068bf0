/*
 * Hands out numbered references for the elements of a tree and later matches a reference against a
 * fresh tree. Each table keeps two maps: from an identity to its latest number, and from a number
 * to the identity and content it was given for. Numbering writes both and pruning removes from
 * both. Numbers only grow and are not reused, so an old reference cannot come to mean another
 * element.
 */
#include "input/ElementRefs.h"

#include <charconv>

namespace lumvane::input {
namespace {

// The number of "e" and decimal digits without sign or leading zeros; none otherwise.
std::optional<std::int64_t> refNumber(std::string_view ref) {
    if (ref.size() < 2 || ref[0] != 'e')
        return std::nullopt;
    const std::string_view digits = ref.substr(1);
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Each number has one spelling: "e7" is accepted, "e07" is not. "e0" parses, but numbering
    // starts at 1, so it resolves to unknown.
    if (digits.size() > 1 && digits[0] == '0')
        return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

}  // namespace

std::string ElementRefs::content(const TreeElement& element) {
    std::string joined = element.role;
    // The separator keeps label "ab" with identifier "c" apart from label "a" with "bc". A missing
    // label counts the same as an empty one.
    joined += '\x1F';
    joined += element.label.value_or("");
    joined += '\x1F';
    joined += element.identifier.value_or("");
    return joined;
}

std::int64_t ElementRefs::Table::number(const TreeElement& element) {
    std::string elementContent = content(element);
    if (const auto known = byIdentity.find(element.identity); known != byIdentity.end()) {
        if (const auto entry = named.find(known->second);
            entry != named.end() && entry->second.content == elementContent)
            return known->second;
    }
    // Changed content gets a new number while the old entry stays, so the old reference resolves
    // to gone. If number 3 was "Play" and the label becomes "Pause", the element gets 4; back at
    // "Play" it gets 5, as only the latest number is compared.
    const std::int64_t given = next++;
    byIdentity[element.identity] = given;
    named.emplace(given, Named{element.identity, std::move(elementContent)});
    return given;
}

void ElementRefs::Table::prune(std::size_t limit) {
    while (named.size() > limit) {
        if (const auto entry = named.find(oldest); entry != named.end()) {
            // An element renumbered from 3 to 4 must keep its mapping to 4 when 3 is pruned, or
            // the next tree would number it again.
            if (const auto mapped = byIdentity.find(entry->second.identity);
                mapped != byIdentity.end() && mapped->second == oldest)
                byIdentity.erase(mapped);
            named.erase(entry);
        }
        ++oldest;
    }
}

std::vector<std::string> ElementRefs::refs(const std::vector<TreeElement>& elements,
                                           const std::string& udid) {
    std::vector<std::string> given;
    given.reserve(elements.size());
    std::scoped_lock lock(mutex_);
    Table& table = tables_[udid];
    for (const TreeElement& element : elements)
        given.push_back("e" + std::to_string(table.number(element)));
    table.prune(kLimit);
    return given;
}

ElementRefs::Resolution ElementRefs::resolve(std::string_view ref, const std::string& udid,
                                             const std::vector<TreeElement>& elements) {
    const auto number = refNumber(ref);
    if (!number)
        return {};
    // Copied out of the table, so the elements are compared after the lock is released.
    std::optional<Named> entry;
    bool isPruned = false;
    {
        std::scoped_lock lock(mutex_);
        if (const auto table = tables_.find(udid); table != tables_.end()) {
            if (const auto named = table->second.named.find(*number); named != table->second.named.end())
                entry = named->second;
            isPruned = *number > 0 && *number < table->second.oldest;
        }
    }
    if (!entry)
        return {isPruned ? Resolution::Kind::forgotten : Resolution::Kind::unknown, std::nullopt};
    for (const TreeElement& element : elements) {
        if (element.identity == entry->identity) {
            if (content(element) == entry->content)
                return {Resolution::Kind::found, element};
            break;
        }
    }
    return {Resolution::Kind::gone, std::nullopt};
}

}  // namespace lumvane::input
