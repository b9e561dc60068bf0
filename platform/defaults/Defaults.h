#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Bytes.h"

namespace lumvane::platform {

// One stored user default. Kinds stay apart, so a text stored where a number is expected reads
// as "not a number" rather than being converted.
struct DefaultsValue {
    using List = std::vector<DefaultsValue>;
    std::variant<bool, std::int64_t, double, std::string, core::Bytes, List> value;

    bool operator==(const DefaultsValue&) const = default;
};

// The user-defaults store: typed values by key, kept in one JSON file that is replaced
// atomically after every change, with change notification.
//
// Writes never block the caller: a change updates the values in memory and makes sure a write
// follows on the store's one serial queue ("settings"), which writes the newest values, so a
// burst of changes costs one or two writes and the file never goes back to older values. The
// destructor runs the writes still queued.
// Thread-safe. Observers are called on the thread that made the change, with no lock held.
class Defaults {
  public:
    using ObserverId = std::uint64_t;

    // Reads `filePath` if it exists. A file that is not a JSON object of readable values is kept
    // aside as `<file>.unreadable-<unix time>` (never lost) and the store starts empty. A file that
    // is there but cannot be read (or kept aside) is never replaced: the store starts empty and
    // keeps its changes in memory for the life of the process (logged once).
    explicit Defaults(std::string filePath);
    // Runs the writes still queued.
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // The standard store's file: "defaults.json" in the user's configuration folder.
    static std::string standardPath();

    std::optional<DefaultsValue> object(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;          // only a stored Boolean
    std::optional<std::int64_t> integer(const std::string& key) const;  // only a stored integer
    std::optional<double> real(const std::string& key) const;           // an integer or a real
    std::optional<std::string> string(const std::string& key) const;
    std::optional<core::Bytes> data(const std::string& key) const;

    // Stores the value and queues a write of the file; observers then hear the key. A failed
    // write keeps the value in memory and is logged once per failure; the next change tries again.
    void set(const std::string& key, DefaultsValue value);
    void remove(const std::string& key);

    ObserverId observe(std::function<void(const std::string& key)> observer);
    void unobserve(ObserverId id);

    const std::string& filePath() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumvane::platform
