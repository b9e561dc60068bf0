/*
 * Turns lines of log output into numbered entries and cuts from them the batch a poll gets. A line
 * is validated by decode, then numbered, shortened and stored by append, and batch later selects
 * entries by number for json to write out. Entries leave only from the front or all together, so
 * the numbers in the deque have no gaps and batch can compute an index by subtraction instead of
 * searching.
 */
#include "apps/AppLogEntries.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "apps/AppText.h"

namespace lumvane::apps {
namespace {

std::optional<std::string> textAt(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values, hence the unsigned parameter for bytes above
    // 0x7F.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<AppLogLine> AppLogLine::decode(std::string_view line) {
    // With exceptions turned off, malformed text yields a discarded value, which fails the object
    // test below.
    const auto object = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    auto timestamp = textAt(object, "timestamp");
    auto messageType = textAt(object, "messageType");
    auto eventMessage = textAt(object, "eventMessage");
    if (!timestamp || !messageType || !eventMessage)
        return std::nullopt;
    return AppLogLine{std::move(*timestamp), std::move(*messageType), textAt(object, "category").value_or(""),
                      std::move(*eventMessage)};
}

nlohmann::ordered_json AppLogBatch::json() const {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    if (app)
        body["app"] = *app;
    auto list = nlohmann::ordered_json::array();
    for (const auto& entry : entries) {
        list.push_back(nlohmann::ordered_json{{"sequence", entry.sequence},
                                              {"time", entry.time},
                                              {"level", entry.level},
                                              {"category", entry.category},
                                              {"message", entry.message}});
    }
    body["entries"] = std::move(list);
    body["next"] = next;
    body["isRestarted"] = isRestarted;
    return body;
}

void AppLogEntries::append(const std::vector<AppLogLine>& lines) {
    for (const auto& line : lines) {
        AppLogEntry entry;
        entry.sequence = nextSequence_++;
        // The stream's timestamps begin with the date and a space: what follows is the time of day.
        entry.time = line.timestamp.size() > 11 ? line.timestamp.substr(11, 12) : std::string();
        entry.level = lowered(line.messageType);
        entry.category = line.category;
        entry.message = firstCharacters(line.eventMessage, kLongestMessage);
        entries_.push_back(std::move(entry));
    }
    // Trimming well below the limit makes it rare: going from 6,001 to 5,000 leaves room for 1,000
    // more entries.
    if (entries_.size() > kMostKept)
        entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(kKeptAfterTrim));
}

// With entries 1 to 6,000 the window starts at index 1,000. A poll after 1,500 starts at index
// 1,500, which holds number 1,501, and ends with 2,500 as its next number. A poll after 0 starts
// at number 1,001.
AppLogBatch AppLogEntries::batch(std::int64_t after) const {
    const auto count = static_cast<std::int64_t>(entries_.size());
    const std::int64_t first = entries_.empty() ? nextSequence_ : entries_.front().sequence;
    const std::int64_t windowStart =
        count > static_cast<std::int64_t>(kWindow) ? count - static_cast<std::int64_t>(kWindow) : 0;
    // A client that is up to date asks with nextSequence_ - 1, so a higher number was not given
    // out by this log.
    const bool isRestarted = after >= nextSequence_;
    const std::int64_t effective = after < 0 || isRestarted ? 0 : after;
    std::int64_t start = windowStart;
    if (effective >= first)
        start = std::min(std::max(windowStart, effective - first + 1), count);
    AppLogBatch batch;
    const std::int64_t end = std::min(count, start + static_cast<std::int64_t>(kMostPerBatch));
    for (std::int64_t index = start; index < end; ++index)
        batch.entries.push_back(entries_[static_cast<std::size_t>(index)]);
    // An empty batch hands back the number asked with, or 0 after a restart or a negative number.
    batch.next = batch.entries.empty() ? effective : batch.entries.back().sequence;
    batch.isRestarted = isRestarted;
    return batch;
}

}  // namespace lumvane::apps
