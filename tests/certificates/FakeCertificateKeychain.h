#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "TestKeys.h"
#include "certificates/CertificateKeychain.h"
#include "certificates/CertificateRequest.h"
#include "certificates/Keys.h"

namespace lumvane::testing {

// An in-memory keychain. New keys come from a pool of test keys (2048 bits, made once per
// process) so that tests stay quick, unless `realKeys` asks for the product's own. `failWith`
// makes every operation but delete fail; `failingStores` makes the next stores fail halfway, as a
// refused add after the delete would.
class FakeCertificateKeychain final : public certificates::CertificateKeychain {
  public:
    using CertificateError = certificates::CertificateError;
    template <typename T>
    using Result = core::Result<T, CertificateError>;

    core::Result<std::optional<platform::PrivateKey>, CertificateError> privateKey(
        const std::string& tag) override {
        std::scoped_lock lock(mutex_);
        if (failWith)
            return core::Failure(*failWith);
        const auto found = keys.find(tag);
        if (found == keys.end())
            return std::optional<platform::PrivateKey>();
        return std::optional<platform::PrivateKey>(found->second);
    }
    core::Result<platform::PrivateKey, CertificateError> createKey(const std::string& tag) override {
        std::scoped_lock lock(mutex_);
        if (failWith)
            return core::Failure(*failWith);
        ++keysMade;
        auto made = realKeys ? certificates::createPrivateKey()
                             : Result<platform::PrivateKey>(testKey(100 + nextKey_++));
        if (!made)
            return made;
        const platform::PrivateKey key = *made;
        keys.insert_or_assign(tag, key);
        return key;
    }
    void deleteKey(const std::string& tag) override {
        std::scoped_lock lock(mutex_);
        keys.erase(tag);
    }
    core::Status<CertificateError> storeKey(const platform::PrivateKey& key,
                                            const std::string& tag) override {
        std::scoped_lock lock(mutex_);
        if (failWith)
            return core::Failure(*failWith);
        keys.erase(tag);  // like the real store: delete first, then add
        if (failingStores > 0) {
            --failingStores;
            return core::Failure(CertificateError::keychain(-25293));
        }
        keys.insert_or_assign(tag, key);
        return core::Done{};
    }
    core::Result<std::optional<certificates::Certificate>, CertificateError> certificate(
        certificates::der::ByteView subjectKeyId) override {
        std::scoped_lock lock(mutex_);
        if (failWith)
            return core::Failure(*failWith);
        const certificates::der::Bytes id(subjectKeyId.begin(), subjectKeyId.end());
        for (const auto& item : stored) {
            if (skiOf(item) == id)
                return std::optional<certificates::Certificate>(item);
        }
        return std::optional<certificates::Certificate>();
    }
    core::Status<CertificateError> add(const certificates::Certificate& certificate) override {
        std::scoped_lock lock(mutex_);
        if (failWith)
            return core::Failure(*failWith);
        if (std::find(stored.begin(), stored.end(), certificate) == stored.end()) {
            stored.push_back(certificate);
        }
        return core::Done{};
    }
    void remove(const certificates::Certificate& certificate) override {
        std::scoped_lock lock(mutex_);
        stored.erase(std::remove(stored.begin(), stored.end(), certificate), stored.end());
    }

    std::optional<CertificateError> failWith;
    int failingStores = 0;  // the next stores fail after the old key is deleted
    bool realKeys = false;  // new keys are RSA 4096 as the product makes them (seconds each)
    std::map<std::string, platform::PrivateKey> keys;
    std::vector<certificates::Certificate> stored;
    int keysMade = 0;

  private:
    static certificates::der::Bytes skiOf(const certificates::Certificate& certificate) {
        const auto value = certificates::extensionValue("2.5.29.14", certificate);
        const auto inner = value ? certificates::der::readOne(*value) : std::nullopt;
        return inner ? inner->content : certificates::der::Bytes{};
    }

    std::mutex mutex_;
    int nextKey_ = 0;
};

}  // namespace lumvane::testing
