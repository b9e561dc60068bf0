#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/AccessRegistry.h"
#include "certificates/ServedCertificate.h"
#include "platform/keychain/Keychain.h"
#include "texts/Texts.h"

namespace lumvane::shell {

// What the model needs of the world, each behind a narrow interface, so that the model runs
// headless in tests with a manual executor and fakes. The application hands in the real ones.

// Where the model's work runs: the main executor, background work and timers.
class ModelExecutor {
  public:
    virtual ~ModelExecutor() = default;
    // Runs `work` on the main executor after what was posted before. Thread-safe.
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` off the main executor (it may block), then `then` on the main executor.
    // Main executor only.
    virtual void inBackground(std::function<void()> work, std::function<void()> then) = 0;
    // Runs `work` on the main executor once `delay` has passed. Main executor only.
    virtual void after(std::chrono::nanoseconds delay, std::function<void()> work) = 0;
};

// The shared access registry and activity records once loaded, as the model uses them.
// Thread-safe.
class ModelData {
  public:
    virtual ~ModelData() = default;
    // The registry the owner's actions change.
    virtual access::AccessRegistry& registry() = 0;
    // The registry's sharing switch, accesses, leases and invalid attempts, copied together.
    virtual access::AccessRegistry::View registryView() const = 0;
    // What went wrong while reading the stored data; none when nothing did.
    virtual std::optional<core::LocalizedText> loadProblem() const = 0;
    // Replaces the callback the secure store tells of each refused save, on its own queue.
    virtual void setSaveFailure(std::function<void(platform::KeychainStatus)> saveFailure) = 0;
};

// The machine's names and addresses, as the network tells them now. Main executor; never waits.
class NetworkFacts {
  public:
    virtual ~NetworkFacts() = default;
    // The local host name without ".local"; none when there is none.
    virtual std::optional<std::string> localHostName() const = 0;
    // The preferred local IPv4 address; none when there is none.
    virtual std::optional<std::string> preferredAddress() const = 0;
};

// The certificate the page server serves now, and the trust of the machine's own authority.
// Thread-safe.
class ServedCertificates {
  public:
    virtual ~ServedCertificates() = default;
    // None before one is loaded.
    virtual std::optional<certificates::ServedCertificate> served() const = 0;
    // Whether the machine's own authority is trusted for serving pages here; false when there is
    // no such authority. Does not block.
    virtual bool isMacAuthorityTrusted() const = 0;
    // Asks for the machine's own authority to be trusted here. May block; never on the main
    // executor. None when there is no such authority, else the status: 0 when it is trusted.
    virtual std::optional<int> trustMacAuthority() = 0;
    // Serves the user's own certificate from the chosen files. May block. None on success, else
    // the problem as the owner reads it.
    virtual std::optional<std::string> importOwn(const std::vector<std::string>& paths) = 0;
    // Forgets the user's own certificate, so the machine's own is served again. May block.
    virtual void removeOwn() = 0;
};

// The simulator feeds as the model's stage uses them. Main executor.
class StageFeeds {
  public:
    virtual ~StageFeeds() = default;
    // Records the owner's choice of the stage's simulator.
    virtual void setStageChoice(const std::string& identifier) = 0;
    // Tells the feeds whether the stage window is on screen.
    virtual void setStageInView(bool isInView) = 0;
};

// The desktop's clipboard. Main executor.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard holds with `text`.
    virtual void setText(const std::string& text) = 0;
};

}  // namespace lumvane::shell
