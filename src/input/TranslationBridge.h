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

// The accessibility translator's delegate: the translator hands every question for a simulated
// device to the bridge with the device's token; the bridge forwards it to the device registered
// for that token, waits a bounded time for the answer and remembers the tokens whose questions
// went unanswered (every later question of such a token is answered empty at once, until the token
// is registered again, so one read costs at most one time-out). Thread-safe; the lock is held only
// while the token maps are read or changed, never while a question waits.
class TranslationBridge {
  public:
    // `requestTimeout`: how long one question may wait for its device's answer.
    explicit TranslationBridge(std::chrono::milliseconds requestTimeout) : requestTimeout_(requestTimeout) {}
    TranslationBridge(const TranslationBridge&) = delete;
    TranslationBridge& operator=(const TranslationBridge&) = delete;

    // The bridge of the process, with a time-out of 4 s; never destroyed.
    static TranslationBridge& shared();

    // Prepares `token` for a read: forgets released devices, holds `device` weakly for the token
    // and clears the token's failure.
    void registerToken(const std::string& token, const simulators::CoreSimulatorDevice& device);
    // Whether a question of `token` went unanswered since it was last registered.
    bool hasFailed(const std::string& token) const;

    // The device's answer to `request` for `token`; the empty response when the token or the
    // request is missing, the token is failing or its device gone, or the device did not answer in
    // time (the token is then failing). The caller takes the response; null only when the runtime
    // offers no empty response.
    lvsim_ax_response* answer(const char* token, lvsim_ax_request* request);

  private:
    struct PendingAnswer;

    // The device's answer, or null when it could not be asked or did not answer in time.
    lvsim_ax_response* send(lvsim_ax_request* request, const simulators::CoreSimulatorDevice& device) const;

    const std::chrono::milliseconds requestTimeout_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::map<std::string, std::weak_ptr<lvsim_device>> simulators_;
    std::set<std::string> failingTokens_;
};

// The runtime's accessibility translator with the shared bridge as its token delegate, made at
// first use and kept for the process (also when it could not be made): null when the translation
// framework, one of its operations or the simulator framework is missing.
std::shared_ptr<PlatformTranslator> sharedTranslator();

// The device's accessibility translation token, or none.
std::optional<std::string> accessibilityToken(const simulators::CoreSimulatorDevice& device);

}  // namespace lumvane::input
