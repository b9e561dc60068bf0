#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::apps {

// One line of the log stream's NDJSON output as the app log reads it.
struct AppLogLine {
    std::string timestamp;
    std::string messageType;
    std::string category;  // empty when the line has none
    std::string eventMessage;

    // The line when it is a JSON object with text "timestamp", "messageType" and "eventMessage";
    // none otherwise.
    static std::optional<AppLogLine> decode(std::string_view line);
};

// One kept message, numbered from 1 upwards.
struct AppLogEntry {
    std::int64_t sequence = 0;
    std::string time;   // the timestamp's time of day to the millisecond, e.g. 14:03:59.123
    std::string level;  // the message type in lower case
    std::string category;
    std::string message;  // at most 4,000 characters

    bool operator==(const AppLogEntry&) const = default;
};

// What a poll gets: the entries after the number it asked with, and the number to ask with next.
struct AppLogBatch {
    std::optional<std::string> app;
    std::vector<AppLogEntry> entries;
    std::int64_t next = 0;
    bool isRestarted = false;

    // {"app" (left out without an app), "entries", "next", "isRestarted"}.
    nlohmann::ordered_json json() const;
};

// The numbered messages an app log keeps: at most 6,000; past that the newest 5,000. Numbers
// only grow, also across a clear. A plain value, guarded by its owner's lock.
class AppLogEntries {
  public:
    static constexpr std::size_t kMostKept = 6000;
    static constexpr std::size_t kKeptAfterTrim = 5000;
    static constexpr std::size_t kWindow = 5000;
    static constexpr std::size_t kMostPerBatch = 1000;
    static constexpr std::size_t kLongestMessage = 4000;

    // Numbers and keeps each line in order, then trims.
    void append(const std::vector<AppLogLine>& lines);
    // Drops every entry; the numbering goes on.
    void clear() { entries_.clear(); }
    // The entries after `after` within the newest 5,000, at most 1,000; a number at or past the
    // next one (a client of an earlier run) restarts from the window's start.
    AppLogBatch batch(std::int64_t after) const;

    std::int64_t nextSequence() const { return nextSequence_; }
    const std::deque<AppLogEntry>& entries() const { return entries_; }

  private:
    std::deque<AppLogEntry> entries_;
    std::int64_t nextSequence_ = 1;
};

}  // namespace lumvane::apps
