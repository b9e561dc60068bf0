#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "texts/Texts.h"

namespace lumvane::pageapi {

// The texts the page carries itself are English; for a Spanish page the server offers
// "/texts/es.json", a flat map from each English text to its Spanish text, made once from the
// application's own tables. Thread-safe.
namespace web_texts {

// One candidate Spanish text for an English text, from the key that has both.
struct Translation {
    std::string key;
    std::string spanish;

    bool operator==(const Translation&) const = default;
};

// A table of texts with plural forms, shaped as the platform's stringsdict tables: each key's
// entry as JSON text, an object whose object values may hold one marked
// "NSStringFormatSpecTypeKey": "NSStringPluralRuleType" with one text per plural category.
using PluralTable = std::map<std::string, std::string>;

// The plural forms of one entry, by category ("one", "other", ...): the first object value, in
// ascending key order, whose texts are all texts and that is marked as a plural rule, without its
// keys beginning "NS", with every "%lld" written "%@". None when the entry has no such value or is
// not an object.
std::map<std::string, std::string> pluralForms(std::string_view entryJson);

// The plural table at `path` (a JSON object of entries); empty when missing or unreadable.
PluralTable readPluralTable(const std::string& path);

// For every key whose English and Spanish texts both exist, the pair English text -> (key,
// Spanish text); then for every key of the English plural table, each plural category that both
// languages' forms have adds the pair English form -> Spanish form (replacing the key's pair with
// the same English text). Gathered by English text with the candidates in ascending key order.
std::map<std::string, std::vector<Translation>> spanishTable(const core::TextTable& english,
                                                             const core::TextTable& spanish,
                                                             const PluralTable& englishPlurals = {},
                                                             const PluralTable& spanishPlurals = {});

// For each English text, the Spanish text of the candidate whose key ranks best: keys beginning
// "web_" before "common_" before the others, then the smaller key.
std::map<std::string, std::string> pickSpanish(
    const std::map<std::string, std::vector<Translation>>& candidates);

// The body of "/texts/es.json" from the application's tables and the plural tables
// "texts/plurals/en.json" and "texts/plurals/es.json" of `resourcesFolder`, made on the first use
// of that folder and kept for the life of the process; "{}" when it cannot be encoded.
// Thread-safe.
const std::string& spanishJSON(const std::string& resourcesFolder);

}  // namespace web_texts

}  // namespace lumvane::pageapi
