#pragma once

#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/Base64.h"
#include "base/Bytes.h"
#include "base/Handles.h"
#include "platform/updater/UpdateFeed.h"

namespace lumvane::testing {

// An Ed25519 key pair made for the test, standing for a distributor's signing key, and the signed
// feeds it writes.
class UpdateFeedSigner {
  public:
    UpdateFeedSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

    // The raw 32-byte public key, as the build names it.
    core::Bytes publicKey() const {
        core::Bytes raw(32);
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size);
        return raw;
    }

    // The base64 signature of `message`.
    std::string sign(const std::string& message) const {
        core::Bytes signature(64);
        std::size_t size = signature.size();
        const core::Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return core::base64Encode(signature);
    }

    // The feed text offering `item`, signed with this key.
    std::string feed(const platform::UpdateItem& item) const {
        return nlohmann::json{{"version", item.displayVersion},
                              {"build", item.version},
                              {"notes", item.notes},
                              {"url", item.url},
                              {"sha256", item.sha256},
                              {"ed25519", sign(platform::UpdateFeed::signedMessage(item))}}
            .dump();
    }

  private:
    core::Owned<EVP_PKEY, EVP_PKEY_free> key_;
};

}  // namespace lumvane::testing
