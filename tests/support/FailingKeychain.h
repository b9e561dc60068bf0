#pragma once

#include <atomic>
#include <memory>

#include "base/Bytes.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychain.h"

namespace lumvane::testing {

// A memory keychain whose calls can be made to fail with a chosen status, one switch per call.
// A switch at 0 lets the call through. Counts the calls that reached it. Thread-safe.
class FailingKeychain final : public platform::ForwardingKeychain {
  public:
    FailingKeychain() : FailingKeychain(std::make_shared<platform::MemoryKeychain>()) {}
    explicit FailingKeychain(std::shared_ptr<platform::MemoryKeychain> memory)
        : ForwardingKeychain(memory), memory_(std::move(memory)) {}

    // Every call answers `status`: the keychain cannot be used at all, for example.
    void failEverything(platform::KeychainStatus status) {
        findStatus = status;
        addStatus = status;
        updateStatus = status;
        removeStatus = status;
    }

    platform::KeychainFound find(const platform::KeychainQuery& query) override {
        ++calls;
        if (findStatus != 0)
            return {findStatus.load(), std::nullopt};
        return ForwardingKeychain::find(query);
    }
    platform::KeychainStatus add(const platform::KeychainItem& item) override {
        ++calls;
        if (addStatus != 0)
            return addStatus;
        return ForwardingKeychain::add(item);
    }
    platform::KeychainStatus update(const platform::KeychainQuery& query, const core::Bytes& value) override {
        ++calls;
        if (updateStatus != 0)
            return updateStatus;
        return ForwardingKeychain::update(query, value);
    }
    platform::KeychainStatus remove(const platform::KeychainQuery& query) override {
        ++calls;
        if (removeStatus != 0)
            return removeStatus;
        return ForwardingKeychain::remove(query);
    }

    platform::MemoryKeychain& memory() { return *memory_; }

    std::atomic<platform::KeychainStatus> findStatus{0};
    std::atomic<platform::KeychainStatus> addStatus{0};
    std::atomic<platform::KeychainStatus> updateStatus{0};
    std::atomic<platform::KeychainStatus> removeStatus{0};
    std::atomic<int> calls{0};

  private:
    std::shared_ptr<platform::MemoryKeychain> memory_;
};

}  // namespace lumvane::testing
