/*
 * Checks a certificate chain with OpenSSL and reduces the outcome to yes or no. verifyChain fills
 * a store with the trusted anchors, offers the rest of the chain as untrusted helpers, sets time,
 * host and purpose, and then runs the verifier. A failure in any preparing step gives false, so a
 * check that could not be set up never passes.
 */
#include "certificates/ChainVerification.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "base/Handles.h"

namespace lumvane::certificates {
namespace {

X509* x509(const Certificate& certificate) {
    return static_cast<X509*>(certificate.nativeHandle());
}

bool isAddress(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// systemAnchorFile has an effect only when systemAnchors is set; otherwise the given anchors are
// the only ones.
bool prepareStore(X509_STORE* store, const ChainVerification& verification) {
    for (const Certificate& anchor : verification.anchors) {
        if (X509_STORE_add_cert(store, x509(anchor)) != 1)
            return false;
    }
    if (!verification.systemAnchors)
        return true;
    if (verification.systemAnchorFile) {
        return X509_STORE_load_file(store, verification.systemAnchorFile->c_str()) == 1;
    }
    return X509_STORE_set_default_paths(store) == 1;
}

bool prepareParameters(X509_VERIFY_PARAM* parameters, const ChainVerification& verification) {
    // An anchor need not be self-signed: a pinned intermediate or leaf ends the chain too.
    X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    if (verification.at)
        X509_VERIFY_PARAM_set_time(parameters, std::chrono::system_clock::to_time_t(*verification.at));
    if (!verification.host)
        return true;
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    const std::string& host = *verification.host;
    return isAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1
                           : X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size()) == 1;
}

}  // namespace

bool verifyChain(const std::vector<Certificate>& chain, const ChainVerification& verification) {
    if (chain.empty())
        return false;
    const core::Owned<X509_STORE, X509_STORE_free> store(X509_STORE_new());
    const core::Owned<X509_STORE_CTX, X509_STORE_CTX_free> context(X509_STORE_CTX_new());
    // The stack's free is a macro; it holds borrowed certificates and goes at the end.
    STACK_OF(X509)* intermediates = sk_X509_new_null();
    bool verified = false;
    if (store && context && intermediates != nullptr && prepareStore(store.get(), verification)) {
        // Starts at 1 because the leaf is passed separately. These certificates only help to build
        // a path and give no trust themselves.
        for (std::size_t i = 1; i < chain.size(); ++i)
            sk_X509_push(intermediates, x509(chain[i]));
        if (X509_STORE_CTX_init(context.get(), store.get(), x509(chain.front()), intermediates) == 1 &&
            prepareParameters(X509_STORE_CTX_get0_param(context.get()), verification)) {
            // The verifier can also return negative values for internal errors, so only 1 counts
            // as success.
            verified = X509_verify_cert(context.get()) == 1;
        }
    }
    sk_X509_free(intermediates);
    // Failed checks leave entries in this thread's OpenSSL error queue, where a later call could
    // take them for its own.
    ERR_clear_error();
    return verified;
}

}  // namespace lumvane::certificates
