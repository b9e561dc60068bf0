/*
 * Stores items in the session's Secret Service through libsecret's blocking calls. Each public
 * method takes the mutex and passes checkService first, then works through search, store and
 * clear. The service finds items by text attributes only, so bytes are sent as hex and a
 * certificate's value as a digest; search rebuilds full items from the answers and filters them
 * again with KeychainQuery::matches. Objects that libsecret hands over are owned here and must be
 * released on every path.
 */
#include "platform/keychain/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Digest.h"

namespace lumvane::platform {
namespace {

// The attribute names must equal those attributesOf produces, since libsecret checks attributes
// against the schema. SECRET_SCHEMA_NONE makes the schema name part of each search, so renaming it
// would hide stored items. The nullptr name ends the list.
const SecretSchema kSchema = {
    "com.kestaron.Lumvane.Item",
    SECRET_SCHEMA_NONE,
    {
        {"class", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"tag", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"applicationLabel", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"subjectKeyID", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"valueDigest", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Reverse of hexText, for lower-case digits only. An odd length or any other character gives
// nullopt; an empty text gives empty bytes.
std::optional<core::Bytes> unhexText(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    core::Bytes bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For example "3f" gives 3 * 16 + 15 = 63.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// The attributes that find the items of a query.
Attributes attributesOf(const KeychainQuery& query) {
    // Only the attributes given are sent. exceptApplicationLabel is left out because the service
    // can only look for equal values; search applies it afterwards through matches.
    Attributes attributes{{"class", itemClassName(query.itemClass)}};
    if (query.service)
        attributes.emplace_back("service", *query.service);
    if (query.account)
        attributes.emplace_back("account", *query.account);
    if (query.applicationTag)
        attributes.emplace_back("tag", hexText(*query.applicationTag));
    if (query.applicationLabel)
        attributes.emplace_back("applicationLabel", hexText(*query.applicationLabel));
    if (query.subjectKeyID)
        attributes.emplace_back("subjectKeyID", hexText(*query.subjectKeyID));
    // The digest keeps the lookup text short, whatever the size of the value. Only certificates
    // are stored with this attribute.
    if (query.value)
        attributes.emplace_back("valueDigest", hexText(core::sha256(*query.value)));
    return attributes;
}

// Every attribute an item is stored with.
Attributes attributesOf(const KeychainItem& item) {
    // Holds just the fields that belong to the class. A password's or key's value is not among
    // them, so changing it leaves the attributes equal, while a certificate's new value changes
    // valueDigest. update relies on this difference.
    Attributes attributes{{"class", itemClassName(item.itemClass)}};
    switch (item.itemClass) {
        case KeychainItemClass::genericPassword:
            attributes.emplace_back("service", item.service);
            attributes.emplace_back("account", item.account);
            break;
        case KeychainItemClass::key:
            attributes.emplace_back("tag", hexText(item.applicationTag));
            attributes.emplace_back("applicationLabel", hexText(item.applicationLabel));
            break;
        case KeychainItemClass::certificate:
            attributes.emplace_back("subjectKeyID", hexText(item.subjectKeyID));
            attributes.emplace_back("valueDigest", hexText(core::sha256(item.value)));
            break;
    }
    return attributes;
}

// Owns a GHashTable of attribute texts.
class AttributeTable {
  public:
    // The table holds its own copies and frees them with g_free, so the Attributes passed in may
    // be a temporary.
    explicit AttributeTable(const Attributes& attributes)
        : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
        for (const auto& [name, value] : attributes) {
            g_hash_table_insert(table_, g_strdup(name.c_str()), g_strdup(value.c_str()));
        }
    }
    // Copying is deleted below because two owners would release the same table twice.
    ~AttributeTable() { g_hash_table_unref(table_); }
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;
    GHashTable* get() const { return table_; }

  private:
    GHashTable* table_;
};

// Receives the GError of one call and frees it. GLib expects the pointer to be null before a call,
// so each call gets a slot of its own.
class ErrorSlot {
  public:
    ~ErrorSlot() {
        if (error_ != nullptr)
            g_error_free(error_);
    }
    GError** out() { return &error_; }
    bool failed() const { return error_ != nullptr; }
    const GError* get() const { return error_; }

  private:
    GError* error_ = nullptr;
};

// The text found belongs to the table, so it is copied before the caller releases the table. A
// missing attribute reads as empty.
std::string attribute(GHashTable* table, const char* name) {
    const auto* value = static_cast<const char*>(g_hash_table_lookup(table, name));
    return value == nullptr ? std::string() : std::string(value);
}

// What the session's Secret Service is like at the moment.
enum class ServiceState {
    usable,   // it answers, and its default collection is there and unlocked
    absent,   // no bus, no service, or no default collection
    locked,   // the default collection is locked
    stalled,  // the service is there but does not answer now
};

// A service that is not on the bus may be starting (the session's services start in any order):
// it is asked a few times before it counts as absent.
constexpr int kServiceAttempts = 5;
// Five attempts have four pauses between them: 4 * 200 ms = 800 ms of waiting, besides the time of
// the calls.
constexpr auto kServiceAttemptPause = std::chrono::milliseconds(200);

// True for errors saying that nobody owns the service's name or that it could not be started.
// Another error, such as a timeout, makes connectService report the service as stalled.
bool isServiceMissing(const GError* error) {
    return error->domain == G_DBUS_ERROR &&
           (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
            error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
            error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED ||
            error->code == G_DBUS_ERROR_SPAWN_FAILED);
}

// The service, with the state it is in when there is none.
std::pair<SecretService*, ServiceState> connectService() {
    // Without a session bus there is nothing to wait for.
    ErrorSlot busError;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, busError.out());
    if (bus == nullptr)
        return {nullptr, ServiceState::absent};
    // The connection only served as a test, so its reference is given back at once.
    g_object_unref(bus);
    for (int attempt = 1;; ++attempt) {
        ErrorSlot error;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out());
        // Usable here means no more than connected; serviceState goes on to check the collection.
        // The caller owns the reference.
        if (service != nullptr)
            return {service, ServiceState::usable};
        // Only a missing service is worth asking again; other failures return without a pause.
        if (!error.failed() || !isServiceMissing(error.get()))
            return {nullptr, ServiceState::stalled};
        if (attempt == kServiceAttempts)
            return {nullptr, ServiceState::absent};
        std::this_thread::sleep_for(kServiceAttemptPause);
    }
}

// Asks the service to unlock the collection; true when it is unlocked afterwards.
bool askToUnlock(SecretService* service, SecretCollection* collection) {
    GList* objects = g_list_append(nullptr, collection);
    ErrorSlot error;
    GList* unlocked = nullptr;
    secret_service_unlock_sync(service, objects, nullptr, &unlocked, error.out());
    // Only one collection was asked for, so a non-empty list means that it was unlocked. A
    // dismissed prompt leaves the list null.
    const bool isUnlocked = unlocked != nullptr;
    // The returned list owns its elements, while `objects` only borrows the caller's collection.
    // That is why the latter has just its links freed.
    g_list_free_full(unlocked, g_object_unref);
    g_list_free(objects);
    return isUnlocked;
}

// May block on the user when mayAskToUnlock is true, since unlocking can show a prompt.
ServiceState serviceState(bool mayAskToUnlock) {
    auto [service, state] = connectService();
    if (service == nullptr)
        return state;
    ErrorSlot collectionError;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, collectionError.out());
    // Null without an error means that no default collection exists; null with an error means that
    // the service failed to answer.
    if (collection == nullptr) {
        g_object_unref(service);
        return collectionError.failed() ? ServiceState::stalled : ServiceState::absent;
    }
    state = ServiceState::usable;
    if (secret_collection_get_locked(collection))
        state =
            mayAskToUnlock && askToUnlock(service, collection) ? ServiceState::usable : ServiceState::locked;
    g_object_unref(collection);
    g_object_unref(service);
    return state;
}

// An item together with the attributes it had when found. Once a change alters the item, these
// still address the old entry.
struct Found {
    KeychainItem item;
    Attributes attributes;
};

// Every stored item of the query's attributes; none on a service failure.
std::optional<std::vector<Found>> search(const KeychainQuery& query) {
    AttributeTable attributes(attributesOf(query));
    ErrorSlot error;
    // SECRET_SEARCH_ALL asks for every match instead of just one. Secrets are not loaded by this
    // search, so the loop fetches each one.
    GList* list = secret_password_searchv_sync(
        &kSchema, attributes.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr, error.out());
    if (error.failed())
        return std::nullopt;
    std::vector<Found> found;
    bool failed = false;
    for (GList* link = list; link != nullptr && !failed; link = link->next) {
        auto* retrievable = static_cast<SecretRetrievable*>(link->data);
        ErrorSlot secretError;
        SecretValue* secret =
            secret_retrievable_retrieve_secret_sync(retrievable, nullptr, secretError.out());
        // A missing secret without an error skips the item. An error fails the whole search, so a
        // partial list is never taken for a complete one, which could hide a duplicate from add.
        if (secret == nullptr) {
            failed = secretError.failed();
            continue;
        }
        gsize length = 0;
        // The bytes belong to `secret` and are copied before it is released. The length is
        // explicit because a value may contain NULs.
        const gchar* bytes = secret_value_get(secret, &length);
        KeychainItem item;
        item.value.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                          reinterpret_cast<const std::uint8_t*>(bytes) + length);
        secret_value_unref(secret);
        gchar* label = secret_retrievable_get_label(retrievable);
        item.label = label == nullptr ? "" : label;
        g_free(label);
        GHashTable* stored = secret_retrievable_get_attributes(retrievable);
        // The class was part of the search, so each answer has the query's class.
        item.itemClass = query.itemClass;
        item.service = attribute(stored, "service");
        item.account = attribute(stored, "account");
        // A missing or badly formed attribute becomes empty bytes rather than failing the search.
        item.applicationTag = unhexText(attribute(stored, "tag")).value_or(core::Bytes{});
        item.applicationLabel = unhexText(attribute(stored, "applicationLabel")).value_or(core::Bytes{});
        item.subjectKeyID = unhexText(attribute(stored, "subjectKeyID")).value_or(core::Bytes{});
        g_hash_table_unref(stored);
        // Applies what the service could not: exceptApplicationLabel, and the exact value bytes
        // instead of their digest.
        if (!query.matches(item))
            continue;
        // Built before the item is moved from in the next statement.
        Attributes itemAttributes = attributesOf(item);
        found.push_back({std::move(item), std::move(itemAttributes)});
    }
    g_list_free_full(list, g_object_unref);
    if (failed)
        return std::nullopt;
    return found;
}

// An entry with equal attributes is replaced, which update builds on and add must rule out first.
bool store(const KeychainItem& item) {
    AttributeTable attributes(attributesOf(item));
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(item.value.data()),
                                          static_cast<gssize>(item.value.size()), "application/octet-stream");
    ErrorSlot error;
    const gboolean stored =
        secret_password_storev_binary_sync(&kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                           item.label.c_str(), value, nullptr, error.out());
    secret_value_unref(value);
    return stored && !error.failed();
}

// Success means no error: attributes that match nothing any more also count as cleared.
bool clear(const Attributes& attributes) {
    AttributeTable table(attributes);
    ErrorSlot error;
    secret_password_clearv_sync(&kSchema, table.get(), nullptr, error.out());
    return !error.failed();
}

// Runs `change` on every stored item of the query: -25300 when nothing matches, -36 when a step
// fails. Requires: the service was found usable.
template <typename Change>
KeychainStatus changeEach(const KeychainQuery& query, Change change) {
    // The search is complete before the first change, so changes cannot disturb the walk over the
    // matches. A failing step stops it, and earlier changes stay.
    auto found = search(query);
    if (!found)
        return kKeychainIoFailure;
    if (found->empty())
        return kKeychainItemNotFound;
    for (auto& entry : *found) {
        if (!change(entry))
            return kKeychainIoFailure;
    }
    return kKeychainSuccess;
}

}  // namespace

// Turns the service's state into a status, and must run before any other use of the service.
// Absence is remembered, so later calls return at once without the waits of connectService.
KeychainStatus SecretServiceKeychain::checkService() {
    if (isAbsent_)
        return kKeychainMissingEntitlement;
    // The first call that finds the collection locked may prompt, and sets isUnlockAsked_ if it
    // stays locked. Further calls return -25308 without a prompt until a usable state resets the
    // flag; the next lock may then prompt again.
    switch (serviceState(!isUnlockAsked_)) {
        case ServiceState::usable:
            isUnlockAsked_ = false;
            return kKeychainSuccess;
        case ServiceState::absent:
            isAbsent_ = true;
            return kKeychainMissingEntitlement;
        case ServiceState::locked:
            // One prompt per time the collection is found locked, not one per call.
            isUnlockAsked_ = true;
            return kKeychainInteractionNotAllowed;
        // Neither flag changes, so the next call asks the service afresh.
        case ServiceState::stalled:
            return kKeychainInteractionNotAllowed;
    }
    return kKeychainInteractionNotAllowed;
}

KeychainFound SecretServiceKeychain::find(const KeychainQuery& query) {
    std::scoped_lock lock(mutex_);
    if (const KeychainStatus status = checkService(); status != kKeychainSuccess)
        return {status, std::nullopt};
    auto found = search(query);
    if (!found)
        return {kKeychainIoFailure, std::nullopt};
    if (found->empty())
        return {kKeychainItemNotFound, std::nullopt};
    // The first match is in the order the service returned them.
    return {kKeychainSuccess, std::move(found->front().item)};
}

KeychainStatus SecretServiceKeychain::add(const KeychainItem& item) {
    std::scoped_lock lock(mutex_);
    if (const KeychainStatus status = checkService(); status != kKeychainSuccess)
        return status;
    // The same attributes would replace the stored secret: an item of this identity stays as it was.
    KeychainQuery identity;
    // Only the identity fields are set. A certificate is looked up by its value alone, so the same
    // bytes under another subjectKeyID still count as a duplicate.
    identity.itemClass = item.itemClass;
    switch (item.itemClass) {
        case KeychainItemClass::genericPassword:
            identity.service = item.service;
            identity.account = item.account;
            break;
        case KeychainItemClass::key:
            identity.applicationTag = item.applicationTag;
            identity.applicationLabel = item.applicationLabel;
            break;
        case KeychainItemClass::certificate:
            identity.value = item.value;
            break;
    }
    auto existing = search(identity);
    if (!existing)
        return kKeychainIoFailure;
    if (!existing->empty())
        return kKeychainDuplicateItem;
    return store(item) ? kKeychainSuccess : kKeychainIoFailure;
}

KeychainStatus SecretServiceKeychain::update(const KeychainQuery& query, const core::Bytes& value) {
    std::scoped_lock lock(mutex_);
    if (const KeychainStatus status = checkService(); status != kKeychainSuccess)
        return status;
    // A password or key keeps its attributes, so store alone replaces its value. A certificate
    // gets a new digest and thus a second entry, and the old one is cleared only after the new one
    // is stored. If storing fails, the old certificate remains.
    return changeEach(query, [&](Found& entry) {
        entry.item.value = value;
        // Storing with the same attributes replaces the secret; a certificate's new bytes make a new one.
        return store(entry.item) && (attributesOf(entry.item) == entry.attributes || clear(entry.attributes));
    });
}

KeychainStatus SecretServiceKeychain::remove(const KeychainQuery& query) {
    std::scoped_lock lock(mutex_);
    if (const KeychainStatus status = checkService(); status != kKeychainSuccess)
        return status;
    // Clears by each found item's own attributes, not by the query's, because the service would
    // ignore exceptApplicationLabel and delete the key meant to be kept.
    return changeEach(query, [](Found& entry) { return clear(entry.attributes); });
}

}  // namespace lumvane::platform
