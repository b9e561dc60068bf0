/*
 * Keeps typed settings in a map in memory and mirrors them to one JSON file. The constructor loads
 * the file before another thread can reach the store; after that the mutex guards the values, the
 * observers and the scheduling flag. A change updates the map under the lock, releases it, queues
 * a write and then calls the observers. The write runs on the serial queue, takes a snapshot of
 * the map under the lock and does its file work without it, so readers don't wait for the disk.
 */
#include "platform/defaults/Defaults.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/Base64.h"
#include "base/Log.h"
#include "exec/SerialQueue.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Folders.h"

namespace lumvane::platform {
namespace {

using Json = nlohmann::json;

// Bytes are stored as {"data": "<base64>"}, so they stay apart from texts.
constexpr const char* kDataKey = "data";

// The counterpart of fromJson: each kind gets a JSON form that reads back as the same kind. Lists
// recurse.
Json toJson(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, core::Bytes>) {
                return Json{{kDataKey, core::base64Encode(v)}};
            } else if constexpr (std::is_same_v<T, DefaultsValue::List>) {
                Json list = Json::array();
                for (const auto& item : v)
                    list.push_back(toJson(item));
                return list;
            } else {
                // A whole double is dumped with its fraction, 2.0 as "2.0", so it reads back as a
                // double and not as an integer.
                return Json(v);
            }
        },
        value.value);
}

// None for null, for objects other than the bytes form and for bytes that aren't valid Base64.
// {"data": "AQI="} gives the two bytes 1 and 2.
std::optional<DefaultsValue> fromJson(const Json& json) {
    if (json.is_boolean())
        return DefaultsValue{json.get<bool>()};
    if (json.is_number_integer())
        return DefaultsValue{json.get<std::int64_t>()};
    if (json.is_number_float())
        return DefaultsValue{json.get<double>()};
    if (json.is_string())
        return DefaultsValue{json.get<std::string>()};
    // Exactly one member is required, so an object with further members isn't mistaken for bytes.
    if (json.is_object() && json.size() == 1 && json.contains(kDataKey) && json[kDataKey].is_string()) {
        auto bytes = core::base64Decode(json[kDataKey].get<std::string>());
        if (!bytes)
            return std::nullopt;
        return DefaultsValue{std::move(*bytes)};
    }
    if (json.is_array()) {
        DefaultsValue::List list;
        for (const auto& item : json) {
            // One unreadable item makes the whole list unreadable, rather than shortening it and
            // shifting the items after it.
            auto value = fromJson(item);
            if (!value)
                return std::nullopt;
            list.push_back(std::move(*value));
        }
        return DefaultsValue{std::move(list)};
    }
    return std::nullopt;
}

}  // namespace

// Held behind a pointer, so that the queued writes can keep using `this`.
struct Defaults::State {
    std::string filePath;
    mutable std::mutex mutex;
    // Guarded by mutex.
    std::map<std::string, DefaultsValue> values;
    std::map<ObserverId, std::shared_ptr<std::function<void(const std::string&)>>> observers;
    ObserverId nextObserver = 1;
    bool isWriteScheduled = false;
    // Set while loading, read-only after: the file is there but could not be read or kept aside, so
    // a save would replace settings that were never read. Values then live in memory only.
    bool isSavingBlocked = false;

    void load();
    // Makes sure a write of the newest values follows; returns at once.
    void scheduleSave();
    // On the writes queue: takes the newest values under the lock and writes them outside it.
    void save();
    void notify(const std::string& key);

    // Last: it runs the writes still queued before the members they use go. One queue, so the
    // file never goes back to an older snapshot.
    core::SerialQueue writes{"settings"};
};

// Called from the constructor without the lock, while no other thread can know the store.
void Defaults::State::load() {
    auto content = readWholeFile(filePath);
    if (!content) {
        // A missing file is the normal first start: the store begins empty and may save. Another
        // error means there may be settings on disk that a save would destroy.
        if (content.error() != ENOENT) {
            isSavingBlocked = true;
            core::log("the settings file could not be read (error " + std::to_string(content.error()) +
                      "); changes are not saved: " + filePath);
        }
        return;
    }
    // Parsing without exceptions gives a discarded value for bad JSON, which is not an object and
    // so takes the unreadable path below.
    const Json json = Json::parse(*content, nullptr, false);
    bool readable = json.is_object();
    if (readable) {
        for (const auto& [key, item] : json.items()) {
            auto value = fromJson(item);
            if (!value) {
                readable = false;
                break;
            }
            values.emplace(key, std::move(*value));
        }
    }
    if (readable)
        return;
    // Drops the entries read before the bad one, so that the store starts empty instead of with
    // part of the file.
    values.clear();
    const std::string aside = filePath + ".unreadable-" + std::to_string(std::time(nullptr));
    // After the rename the original path is free, so later saves create a new file beside the kept
    // one.
    if (::rename(filePath.c_str(), aside.c_str()) == 0) {
        core::log("the settings file could not be read; it was kept as " + aside);
    } else {
        isSavingBlocked = true;
        core::log("the settings file could not be read nor kept aside; changes are not saved: " + filePath);
    }
}

void Defaults::State::scheduleSave() {
    {
        std::scoped_lock lock(mutex);
        if (isSavingBlocked)
            return;
        // The write already queued takes the newest values when it runs.
        if (std::exchange(isWriteScheduled, true))
            return;
    }
    writes.post([this] { save(); });
}

void Defaults::State::save() {
    std::string bytes;
    {
        std::scoped_lock lock(mutex);
        // Cleared in the same locked section that takes the snapshot. A change made after it finds
        // false and queues another write; clearing the flag after the file was written would lose
        // changes made meanwhile.
        isWriteScheduled = false;
        Json json = Json::object();
        for (const auto& [key, value] : values)
            json[key] = toJson(value);
        bytes = json.dump(2) + "\n";
    }
    const auto slash = filePath.rfind('/');
    // The folder may not exist before the first save. A path without a slash, or with its only
    // slash in front, has no folder to create.
    if (slash != std::string::npos && slash > 0)
        (void)makeFolders(filePath.substr(0, slash), 0700);
    // A failure isn't retried here. The flag is already clear, so the next change queues a write
    // of the full map.
    if (auto written = writeFileAtomically(filePath, bytes, 0600); !written) {
        core::log("the settings could not be saved to " + filePath + ": error " +
                  std::to_string(written.error()));
    }
}

void Defaults::State::notify(const std::string& key) {
    // Copies the shared pointers under the lock and calls them after it, so an observer may itself
    // call set, observe or unobserve. The copies also keep a function alive if it is removed
    // during the round.
    std::vector<std::shared_ptr<std::function<void(const std::string&)>>> toCall;
    {
        std::scoped_lock lock(mutex);
        for (const auto& [id, observer] : observers)
            toCall.push_back(observer);
    }
    for (const auto& observer : toCall)
        (*observer)(key);
}

Defaults::Defaults(std::string filePath) : state_(std::make_unique<State>()) {
    state_->filePath = std::move(filePath);
    state_->load();
}

// Defined here because the unique_ptr needs the complete State to delete it.
Defaults::~Defaults() = default;

std::string Defaults::standardPath() {
    return configFolder() + "/defaults.json";
}

const std::string& Defaults::filePath() const {
    return state_->filePath;
}

// Returns a copy, as a reference into the map could be changed by another thread once the lock is
// released.
std::optional<DefaultsValue> Defaults::object(const std::string& key) const {
    std::scoped_lock lock(state_->mutex);
    const auto found = state_->values.find(key);
    if (found == state_->values.end())
        return std::nullopt;
    return found->second;
}

namespace {
// The value if it holds exactly T, otherwise none; no conversion takes place.
template <typename T>
std::optional<T> typed(const std::optional<DefaultsValue>& value) {
    if (!value)
        return std::nullopt;
    if (const T* v = std::get_if<T>(&value->value))
        return *v;
    return std::nullopt;
}
}  // namespace

std::optional<bool> Defaults::boolean(const std::string& key) const {
    return typed<bool>(object(key));
}

std::optional<std::int64_t> Defaults::integer(const std::string& key) const {
    return typed<std::int64_t>(object(key));
}

// Looks the key up once, so both attempts see the same value. A stored integer 3 reads as 3.0.
std::optional<double> Defaults::real(const std::string& key) const {
    const auto value = object(key);
    if (auto integer = typed<std::int64_t>(value))
        return static_cast<double>(*integer);
    return typed<double>(value);
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    return typed<std::string>(object(key));
}

std::optional<core::Bytes> Defaults::data(const std::string& key) const {
    return typed<core::Bytes>(object(key));
}

// Writes and notifies even when the new value equals the old one.
void Defaults::set(const std::string& key, DefaultsValue value) {
    {
        std::scoped_lock lock(state_->mutex);
        state_->values[key] = std::move(value);
    }
    // The lock must be released by now: scheduleSave and notify take the same mutex, which is not
    // recursive.
    state_->scheduleSave();
    state_->notify(key);
}

void Defaults::remove(const std::string& key) {
    {
        std::scoped_lock lock(state_->mutex);
        // Removing an absent key changes nothing, so it neither writes nor notifies.
        if (state_->values.erase(key) == 0)
            return;
    }
    state_->scheduleSave();
    state_->notify(key);
}

// Ids count up from 1 and are not reused after unobserve.
Defaults::ObserverId Defaults::observe(std::function<void(const std::string&)> observer) {
    std::scoped_lock lock(state_->mutex);
    const ObserverId id = state_->nextObserver++;
    state_->observers.emplace(id,
                              std::make_shared<std::function<void(const std::string&)>>(std::move(observer)));
    return id;
}

// An unknown id is ignored. A notify that has already copied the observers may still call this one
// once after the removal.
void Defaults::unobserve(ObserverId id) {
    std::scoped_lock lock(state_->mutex);
    state_->observers.erase(id);
}

}  // namespace lumvane::platform
