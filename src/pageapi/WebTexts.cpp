/*
 * Builds the JSON map from English page texts to Spanish ones and keeps one body per resources
 * folder. spanishJSON reads the two plural tables, spanishTable joins both languages by key and
 * regroups the pairs by English text, and pickSpanish settles which key wins when several share
 * that text. Only the cache of bodies is shared state; the steps before it work on their arguments
 * alone.
 */
#include "pageapi/WebTexts.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace lumvane::pageapi {
namespace web_texts {
namespace {

// A lower rank wins: "web_title" gives 0, "common_ok" 1 and any other key 2.
int rank(const std::string& key) {
    if (key.starts_with("web_"))
        return 0;
    if (key.starts_with("common_"))
        return 1;
    return 2;
}

// The page's own formatting takes every argument as text.
std::string withTextPlaceholders(std::string text) {
    // The search resumes just past the two characters written, so "%lld of %lld" becomes "%@ of
    // %lld" and then "%@ of %@".
    for (size_t at = text.find("%lld"); at != std::string::npos; at = text.find("%lld", at + 2))
        text.replace(at, 4, "%@");
    return text;
}

}  // namespace

std::map<std::string, std::string> pluralForms(std::string_view entryJson) {
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
    // and so ends as no forms.
    const auto entry = nlohmann::json::parse(entryJson, nullptr, false);
    if (!entry.is_object())
        return {};
    // nlohmann's objects iterate in ascending key order.
    for (const auto& [name, value] : entry.items()) {
        if (!value.is_object())
            continue;
        const bool allTexts = std::all_of(value.begin(), value.end(),
                                          [](const nlohmann::json& item) { return item.is_string(); });
        // The check for texts must come first, because value() throws when the marker key holds
        // something other than a string. An empty object passes that check but fails on the
        // missing marker.
        if (!allTexts || value.value("NSStringFormatSpecTypeKey", "") != "NSStringPluralRuleType")
            continue;
        std::map<std::string, std::string> forms;
        for (const auto& [category, text] : value.items()) {
            if (!category.starts_with("NS"))
                forms.emplace(category, withTextPlaceholders(text.get<std::string>()));
        }
        // The first marked rule ends the search, even when it holds no category.
        return forms;
    }
    return {};
}

PluralTable readPluralTable(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    const auto table = nlohmann::json::parse(file, nullptr, false);
    if (!table.is_object())
        return {};
    PluralTable entries;
    for (const auto& [key, entry] : table.items())
        entries.emplace(key, entry.dump());
    return entries;
}

std::map<std::string, std::vector<Translation>> spanishTable(const core::TextTable& english,
                                                             const core::TextTable& spanish,
                                                             const PluralTable& englishPlurals,
                                                             const PluralTable& spanishPlurals) {
    // Each key's pairs English text -> Spanish text, keys in ascending order.
    std::map<std::string, std::map<std::string, std::string>> pairs;
    // Each key starts with at most one pair here; a key missing from the Spanish table adds
    // nothing.
    for (const auto& [key, englishText] : english) {
        if (const auto found = spanish.find(key); found != spanish.end())
            pairs[key] = {{englishText, found->second}};
    }
    for (const auto& [key, englishEntry] : englishPlurals) {
        const auto spanishEntry = spanishPlurals.find(key);
        const auto spanishForms = spanishEntry == spanishPlurals.end() ? std::map<std::string, std::string>()
                                                                       : pluralForms(spanishEntry->second);
        // English forms "%@ app" for "one" and "%@ apps" for "other" give the key two pairs if
        // Spanish has both categories; a category Spanish lacks is dropped. When two categories
        // share one English form, the later category's Spanish text stays.
        for (const auto& [category, englishForm] : pluralForms(englishEntry)) {
            if (const auto found = spanishForms.find(category); found != spanishForms.end())
                pairs[key][englishForm] = found->second;
        }
    }
    std::map<std::string, std::vector<Translation>> candidates;
    // Walking the keys in ascending order is what leaves each candidate list sorted by key.
    for (const auto& [key, keyPairs] : pairs) {
        for (const auto& [englishText, spanishText] : keyPairs)
            candidates[englishText].push_back(Translation{key, spanishText});
    }
    return candidates;
}

std::map<std::string, std::string> pickSpanish(
    const std::map<std::string, std::vector<Translation>>& candidates) {
    std::map<std::string, std::string> picked;
    for (const auto& [englishText, translations] : candidates) {
        if (translations.empty())
            continue;
        const Translation* choice = &translations.front();
        // The result does not depend on the list's order, since equal ranks are settled by
        // comparing keys.
        for (const Translation& other : translations) {
            const bool ranksBetter = rank(other.key) < rank(choice->key) ||
                                     (rank(other.key) == rank(choice->key) && other.key < choice->key);
            if (ranksBetter)
                choice = &other;
        }
        picked.emplace(englishText, choice->spanish);
    }
    return picked;
}

const std::string& spanishJSON(const std::string& resourcesFolder) {
    static std::mutex mutex;
    // Guarded by mutex; a body, once made, stays where it is (map nodes do not move).
    static std::map<std::string, std::string> bodies;
    // Held while the files are read too, so simultaneous first callers build a body once and the
    // rest wait.
    std::scoped_lock lock(mutex);
    const auto found = bodies.find(resourcesFolder);
    if (found != bodies.end())
        return found->second;
    const auto picked =
        pickSpanish(spanishTable(core::englishTexts(), core::spanishTexts(),
                                 readPluralTable(resourcesFolder + "/texts/plurals/en.json"),
                                 readPluralTable(resourcesFolder + "/texts/plurals/es.json")));
    std::string body;
    try {
        body = nlohmann::json(picked).dump();
    } catch (const nlohmann::json::exception&) {
        // This fallback is cached like any other body, so the folder is not tried again.
        body = "{}";
    }
    return bodies.emplace(resourcesFolder, std::move(body)).first->second;
}

}  // namespace web_texts

}  // namespace lumvane::pageapi
