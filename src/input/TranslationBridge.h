#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "input/TreeWalk.h"
#include "simulators/CoreSimulator.h"

// The runtime's accessibility types, kept opaque here.
struct lvsim_ax_request;
struct lvsim_ax_response;

namespace lumvane::input {

// The accessibility translator's delegate for the devices of one owner (the screen reader): the
// translator hands every question for a simulated device to the bridge that registered the
// device's token; the bridge forwards it to that device, waits a bounded time for the answer and
// remembers the tokens whose questions went unanswered (every later question of such a token is
// answered empty at once, until the token is registered again, so one read costs at most one
// time-out). Thread-safe; the lock is held only while the token maps are read or changed, never
// while a question waits.
class TranslationBridge {
  public:
    // A bridge that the translator asks as long as it lives; `requestTimeout`: how long one
    // question may wait for its device's answer.
    static std::shared_ptr<TranslationBridge> make(std::chrono::milliseconds requestTimeout);
    TranslationBridge(const TranslationBridge&) = delete;
    TranslationBridge& operator=(const TranslationBridge&) = delete;

    // Prepares `token` for a read: forgets released devices, holds `device` weakly for the token
    // and clears the token's failure.
    void registerToken(const std::string& token, const simulators::CoreSimulatorDevice& device);
    // Whether a question of `token` went unanswered since it was last registered.
    bool hasFailed(const std::string& token) const;
    // Whether `token` was registered here.
    bool hasToken(const std::string& token) const;

    // The device's answer to `request` for `token`; the empty response when the token or the
    // request is missing, the token is failing or its device gone, or the device did not answer in
    // time (the token is then failing). The caller takes the response; null only when the runtime
    // offers no empty response.
    lvsim_ax_response* answer(const char* token, lvsim_ax_request* request);

  private:
    struct PendingAnswer;

    // The device's answer, or null when it could not be asked or did not answer in time.
    lvsim_ax_response* send(lvsim_ax_request* request, const simulators::CoreSimulatorDevice& device) const;

    explicit TranslationBridge(std::chrono::milliseconds requestTimeout) : requestTimeout_(requestTimeout) {}

    const std::chrono::milliseconds requestTimeout_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::map<std::string, std::weak_ptr<lvsim_device>> simulators_;
    std::set<std::string> failingTokens_;
};

// The runtime's accessibility translator, which is one for the process: made at first use and kept
// (also when it could not be made), with a delegate that hands each question to the live bridge
// that registered its token (to the bridge made last when none did). Null when the translation
// framework, one of its operations or the simulator framework is missing.
std::shared_ptr<PlatformTranslator> sharedTranslator();

// The device's accessibility translation token, or none.
std::optional<std::string> accessibilityToken(const simulators::CoreSimulatorDevice& device);

}  // namespace lumvane::input
