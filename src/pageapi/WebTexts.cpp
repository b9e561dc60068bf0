#include "pageapi/WebTexts.h"

#include <nlohmann/json.hpp>

namespace lumvane::pageapi {
namespace web_texts {
namespace {

int rank(const std::string& key) {
    if (key.starts_with("web_"))
        return 0;
    if (key.starts_with("common_"))
        return 1;
    return 2;
}

}  // namespace

std::map<std::string, std::vector<Translation>> spanishTable(const core::TextTable& english,
                                                             const core::TextTable& spanish) {
    // Keys in ascending order, so each English text's candidates come in key order.
    const std::map<std::string, std::string> sortedEnglish(english.begin(), english.end());
    std::map<std::string, std::vector<Translation>> candidates;
    for (const auto& [key, englishText] : sortedEnglish) {
        const auto found = spanish.find(key);
        if (found == spanish.end())
            continue;
        candidates[englishText].push_back(Translation{key, found->second});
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

const std::string& spanishJSON() {
    static const std::string body = [] {
        const auto picked = pickSpanish(spanishTable(core::englishTexts(), core::spanishTexts()));
        try {
            return nlohmann::json(picked).dump();
        } catch (const nlohmann::json::exception&) {
            return std::string("{}");
        }
    }();
    return body;
}

}  // namespace web_texts

}  // namespace lumvane::pageapi
