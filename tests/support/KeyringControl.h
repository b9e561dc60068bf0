#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace lumvane::testing {

// Locks and unlocks the default collection of the session's Secret Service, as a user does with
// the keyring's lock and unlock: the lock through the Secret Service's own Lock call, the unlock
// through gnome-keyring's master-password call with the throw-away password that
// scripts/session-bus hands its command in LUMVANE_KEYRING_PASSWORD. Blocking; any thread.
class KeyringControl {
  public:
    KeyringControl() { bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }
    ~KeyringControl() {
        if (bus_ != nullptr)
            g_object_unref(bus_);
    }
    KeyringControl(const KeyringControl&) = delete;
    KeyringControl& operator=(const KeyringControl&) = delete;

    // There is a bus, a gnome-keyring on it, and the password of its login keyring.
    bool isAvailable() const {
        return bus_ != nullptr && password() != nullptr && !defaultCollection().empty();
    }

    bool lock() {
        const std::string collection = defaultCollection();
        const char* paths[] = {collection.c_str(), nullptr};
        return call(kServicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths));
    }

    bool unlock() {
        // A plain session carries the password as it is; the bus is private to the test run.
        GVariant* opened = callForReply(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                                        g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (opened == nullptr)
            return false;
        const gchar* session = nullptr;
        GVariant* output = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        const std::string sessionPath = session;
        g_variant_unref(output);
        g_variant_unref(opened);

        const std::string secret = password();
        GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1);
        GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
        const std::string collection = defaultCollection();
        return call(kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                    "UnlockWithMasterPassword",
                    g_variant_new("(o(o@ay@ays))", collection.c_str(), sessionPath.c_str(), parameters, value,
                                  "text/plain"));
    }

  private:
    static constexpr const char* kServicePath = "/org/freedesktop/secrets";

    static const char* password() { return std::getenv("LUMVANE_KEYRING_PASSWORD"); }

    std::string defaultCollection() const {
        GVariant* reply = callForReply(kServicePath, "org.freedesktop.Secret.Service", "ReadAlias",
                                       g_variant_new("(s)", "default"));
        if (reply == nullptr)
            return {};
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        std::string collection = path;
        g_variant_unref(reply);
        return collection == "/" ? std::string() : collection;
    }

    GVariant* callForReply(const char* path, const char* interface, const char* method,
                           GVariant* parameters) const {
        if (bus_ == nullptr) {
            g_variant_unref(g_variant_ref_sink(parameters));
            return nullptr;
        }
        return g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", path, interface, method,
                                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
                                           nullptr);
    }

    bool call(const char* path, const char* interface, const char* method, GVariant* parameters) {
        GVariant* reply = callForReply(path, interface, method, parameters);
        if (reply == nullptr)
            return false;
        g_variant_unref(reply);
        return true;
    }

    GDBusConnection* bus_ = nullptr;
};

}  // namespace lumvane::testing
