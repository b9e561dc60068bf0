#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/Texts.h"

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

// For every key whose English and Spanish texts both exist, the pair English text -> (key,
// Spanish text), gathered by English text with the candidates in ascending key order.
std::map<std::string, std::vector<Translation>> spanishTable(const core::TextTable& english,
                                                             const core::TextTable& spanish);

// For each English text, the Spanish text of the candidate whose key ranks best: keys beginning
// "web_" before "common_" before the others, then the smaller key.
std::map<std::string, std::string> pickSpanish(
    const std::map<std::string, std::vector<Translation>>& candidates);

// The body of "/texts/es.json" from the application's tables, made on first use and kept for
// the life of the process; "{}" when it cannot be encoded.
const std::string& spanishJSON();

}  // namespace web_texts

}  // namespace lumvane::pageapi
