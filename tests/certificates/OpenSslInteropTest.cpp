// The certificates this system makes, checked by other TLS software: the openssl tool, an OpenSSL
// TLS client, and the NSS database that the browsers read.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "FakeCertificateKeychain.h"
#include "TestKeys.h"
#include "base/Base64.h"
#include "certificates/CertificateRequest.h"
#include "certificates/CertificateTestValues.h"
#include "certificates/Keys.h"
#include "certificates/MacCertificate.h"
#include "certificates/ServedCertificate.h"
#include "platform/trust/TrustSettings.h"
#include "support/Service.h"
#include "support/TempFolder.h"
#include "support/TemporaryHome.h"

namespace lumvane::certificates {
namespace {

using testing::testKey;

bool hasProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Outcome {
    // The command's exit code, or -1 if the pipe could not be opened or the command was ended by a
    // signal.
    int status;
    std::string output;  // standard output and standard error
};

// Runs the command through a shell, so a program that is not found shows up as exit code 127 with
// the shell's message in the output.
Outcome run(const std::string& command) {
    Outcome result{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    // Reads until the end of the stream before pclose(), which waits for the command; closing
    // earlier could cut it off in the middle of writing.
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, count);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string pemOf(const Certificate& certificate) {
    const std::string body = core::base64Encode(certificate.der());
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    // PEM lines hold 64 characters, and substr() stops at the end of the text: 100 characters
    // become lines of 64 and 36.
    for (std::size_t at = 0; at < body.size(); at += 64)
        pem += body.substr(at, 64) + "\n";
    return pem + "-----END CERTIFICATE-----\n";
}

// Makes the Mac authority and certificate with test keys, and writes them as PEM files.
class OpenSslInteropTest : public ::testing::Test {
  protected:
    void SetUp() override { LUMVANE_REQUIRE_SERVICE(hasProgram("openssl"), "the openssl tool"); }

    // Throws instead of using ASSERT_TRUE, which works only in functions that return void;
    // GoogleTest reports the exception as a failure of the test. Calls in one test share
    // keychain_, so a later call finds what an earlier one stored.
    mac_certificate::Loaded load(const CertificateNames& names) {
        auto loaded = mac_certificate::load(names, mac_certificate::standardKeyTags(), now_, keychain_);
        if (!loaded)
            throw std::runtime_error("no Mac certificate: " + describe(loaded.error()));
        return *loaded;
    }
    // Call load() first: the key is looked up under the authority's tag and is there only after
    // the authority has been made.
    const platform::PrivateKey& authorityKey() {
        return keychain_.keys.at(mac_certificate::standardKeyTags().authority);
    }
    std::string write(const std::string& name, const Certificate& certificate) {
        const std::string path = folder_.file(name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before openssl opens it. A second write under the same name replaces the first.
        std::ofstream(path) << pemOf(certificate);
        return path;
    }
    // `openssl verify` of the leaf against the authority file alone, as a TLS server certificate.
    Outcome verify(const Certificate& leaf, const std::string& authorityFile,
                   const std::string& options = "") {
        return run("openssl verify -x509_strict -purpose sslserver " + options + " -CAfile " + authorityFile +
                   " " + write("leaf.pem", leaf));
    }

    // The real clock, because openssl and the TLS client judge validity at the current time. It is
    // cut to whole seconds, the precision of certificate times.
    const core::WallTime now_ = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    testing::FakeCertificateKeychain keychain_;
    testing::TempFolder folder_;
};

TEST_F(OpenSslInteropTest, OpenSslReadsTheMacAuthorityAndCertificate) {
    const auto loaded = load(kNames);
    const std::string authority = write("authority.pem", loaded.served.chain.back());
    const std::string server = write("server.pem", loaded.served.chain.front());

    const Outcome authorityText = run("openssl x509 -text -noout -in " + authority);
    ASSERT_EQ(authorityText.status, 0) << authorityText.output;
    for (const char* expected :
         {"Subject: O = Lumvane, CN = Lumvane authority (Mac)", "CA:TRUE",
          "X509v3 Name Constraints: critical", "DNS:local", "IP:192.168.0.0/255.255.0.0", "Certificate Sign",
          "sha384WithRSAEncryption"}) {
        EXPECT_NE(authorityText.output.find(expected), std::string::npos) << expected << "\n"
                                                                          << authorityText.output;
    }
    const Outcome serverText = run("openssl x509 -text -noout -in " + server);
    ASSERT_EQ(serverText.status, 0) << serverText.output;
    for (const char* expected :
         {"Issuer: O = Lumvane, CN = Lumvane authority (Mac)", "CA:FALSE",
          "DNS:mac.local, DNS:localhost, IP Address:192.168.1.20, IP Address:127.0.0.1",
          "TLS Web Server Authentication"}) {
        EXPECT_NE(serverText.output.find(expected), std::string::npos) << expected << "\n"
                                                                       << serverText.output;
    }

    const Outcome root = run("openssl verify -x509_strict -CAfile " + authority + " " + authority);
    EXPECT_EQ(root.status, 0) << root.output;
    for (const char* host : {"-verify_hostname mac.local", "-verify_hostname localhost",
                             "-verify_ip 192.168.1.20", "-verify_ip 127.0.0.1"}) {
        const Outcome checked = verify(loaded.served.chain.front(), authority, host);
        EXPECT_EQ(checked.status, 0) << host << "\n" << checked.output;
        EXPECT_NE(checked.output.find(": OK"), std::string::npos) << checked.output;
    }
    // "other.local" is inside the authority's constraints but not among the certificate's names,
    // so the refusal comes from the host check.
    const Outcome otherHost = verify(loaded.served.chain.front(), authority, "-verify_hostname other.local");
    EXPECT_NE(otherHost.status, 0) << otherHost.output;
}

// The names a Mac may have (it always answers to "localhost"): the certificate made for each
// verifies for each of its names.
TEST_F(OpenSslInteropTest, EveryKindOfMacNamesGivesAVerifiableCertificate) {
    const struct {
        CertificateNames names;
        const char* check;
    } cases[] = {
        {{{"localhost"}, {"127.0.0.1", "::1"}, std::nullopt}, "-verify_hostname localhost"},
        {{{"localhost"}, {"127.0.0.1", "::1"}, std::nullopt}, "-verify_ip ::1"},
        {{{"localhost"}, {"fe80::1"}, "Mac"}, "-verify_ip fe80::1"},
        {{{"build.example.lan", "localhost"}, {"203.0.113.7"}, std::nullopt},
         "-verify_hostname build.example.lan"},
        {{{"build.example.lan", "localhost"}, {"203.0.113.7"}, std::nullopt}, "-verify_ip 203.0.113.7"},
    };
    for (const auto& c : cases) {
        // Each case needs an empty keychain. With a shared one, the authority made for the first
        // case would be reused, and its constraints do not permit build.example.lan or
        // 203.0.113.7.
        testing::FakeCertificateKeychain keychain;
        const auto loaded =
            mac_certificate::load(c.names, mac_certificate::standardKeyTags(), now_, keychain);
        ASSERT_TRUE(loaded) << describe(loaded.error());
        const Outcome checked = verify(loaded->served.chain.front(),
                                       write("authority.pem", loaded->served.chain.back()), c.check);
        EXPECT_EQ(checked.status, 0) << c.check << "\n" << checked.output;
    }
}

// The Mac is renamed between two starts: the chain made after the rename verifies, and the start
// after that signs nothing.
TEST_F(OpenSslInteropTest, AChainMadeAfterAHostRenameVerifies) {
    load({{"old.local", "localhost"}, {"127.0.0.1"}, "old.local"});
    const CertificateNames renamed{{"new.local", "localhost"}, {"127.0.0.1"}, "new.local"};
    const auto after = load(renamed);
    EXPECT_FALSE(after.isNewAuthority);
    EXPECT_TRUE(after.isNewCertificate);
    const std::string authority = write("authority.pem", after.served.chain.back());
    const Outcome checked = verify(after.served.chain.front(), authority, "-verify_hostname new.local");
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_FALSE(load(renamed).isNewCertificate);
}

// Leaves signed by the authority's own key: only the names inside its constraints verify.
TEST_F(OpenSslInteropTest, OpenSslHonoursTheAuthoritysNameConstraints) {
    const auto loaded = load(kNames);
    const std::string authority = write("authority.pem", loaded.served.chain.back());
    const struct {
        const char* what;
        CertificateNames names;
        bool verifies;
    } cases[] = {
        {"a host under .local", {{"printer.local"}, {}}, true},
        {"a private address", {{}, {"10.1.2.3"}}, true},
        {"a link-local IPv6 address", {{}, {"fe80::42"}}, true},
        {"a public host name", {{"example.com"}, {}}, false},
        {"a public address", {{}, {"8.8.8.8"}}, false},
        {"a public IPv6 address", {{}, {"2001:db8::1"}}, false},
        {"one name outside among names inside", {{"mac.local", "example.com"}, {"127.0.0.1"}}, false},
        {"a name that only ends like a permitted one", {{"notlocal"}, {}}, false},
    };
    for (const auto& c : cases) {
        const std::string subject = c.names.dnsNames.empty() ? "leaf" : c.names.dnsNames.front();
        // Signs directly rather than through load(), which drops names that the stored authority
        // does not permit. The issuer name must be exactly the authority's, and the signature must
        // come from its key, or the chain would fail for a reason other than the constraints.
        const auto leaf =
            CertificateRequest{
                subject, "Lumvane authority (Mac)", now_ - std::chrono::hours(1), now_ + Days(30), false,
                c.names}
                .sign(testKey(7), authorityKey());
        ASSERT_TRUE(leaf) << c.what;
        const Outcome checked = verify(*leaf, authority);
        EXPECT_EQ(checked.status == 0, c.verifies) << c.what << "\n" << checked.output;
        if (!c.verifies) {
            EXPECT_NE(checked.output.find("permitted subtree violation"), std::string::npos)
                << checked.output;
        }
    }
}

// A TLS 1.3 handshake in memory between a server presenting the served chain and key and a
// client that trusts `anchor` alone and checks `host` (a DNS name or an address).
struct Handshake {
    bool completed = false;
    long verifyResult = X509_V_OK;  // the client's verdict on the server's chain
    int version = 0;
    int chainLength = 0;  // the certificates the server sent
};

// Both ends run in this one thread, joined by a pair of memory buffers, and take turns: each
// writes until it needs an answer, then the other goes on. No socket or second thread is involved.
// The objects behind `served` and `anchor` stay with the caller; the contexts take references of
// their own.
Handshake handshake(const ServedCertificate& served, const Certificate& anchor, const std::string& host) {
    SSL_CTX* serverContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(serverContext, TLS1_3_VERSION);
    SSL_CTX_use_certificate(serverContext, static_cast<X509*>(served.chain.front().nativeHandle()));
    // Starts at 1 because the leaf is already set. The add1 form takes its own reference; with
    // add0 the context would own the certificate and free it along with the caller.
    for (std::size_t i = 1; i < served.chain.size(); ++i)
        SSL_CTX_add1_chain_cert(serverContext, static_cast<X509*>(served.chain[i].nativeHandle()));
    SSL_CTX_use_PrivateKey(serverContext, static_cast<EVP_PKEY*>(served.identity.key.nativeHandle()));

    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(clientContext, TLS1_3_VERSION);
    // The only anchor: the system's default trust locations are not loaded, so nothing else can
    // make the chain pass.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(clientContext), static_cast<X509*>(anchor.nativeHandle()));
    // Without SSL_VERIFY_PEER a client completes the handshake even if the chain fails its check.
    SSL_CTX_set_verify(clientContext, SSL_VERIFY_PEER, nullptr);

    SSL* server = SSL_new(serverContext);
    SSL* client = SSL_new(clientContext);
    X509_VERIFY_PARAM* param = SSL_get0_param(client);
    // Succeeds only if the host is an IP address, such as 192.168.1.20. Otherwise the host is a
    // DNS name, which is both sent to the server and checked against the certificate; the server
    // name extension does not carry addresses.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
        SSL_set_tlsext_host_name(client, host.c_str());
        SSL_set1_host(client, host.c_str());
    }
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
    // Given as both reader and writer, the BIO counts as one reference that the SSL object owns,
    // so SSL_free() releases it and no BIO_free() follows.
    SSL_set_bio(client, clientEnd, clientEnd);
    SSL_set_bio(server, serverEnd, serverEnd);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);

    Handshake result;
    bool clientDone = false;
    bool serverDone = false;
    // Wanting to read or write means that the other end has to move first; any other error is
    // final. The status must be that of the handshake call just made.
    const auto waiting = [](SSL* ssl, int status) {
        const int error = SSL_get_error(ssl, status);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    };
    // The client goes first because it opens the exchange. In a good run it sends its hello in the
    // first round and the server answers; in the second it checks the chain and finishes, then the
    // server does. The limit of 20 keeps two ends that wait for each other from looping forever.
    for (int round = 0; round < 20 && !(clientDone && serverDone); ++round) {
        if (!clientDone) {
            const int status = SSL_do_handshake(client);
            clientDone = status == 1;
            if (!clientDone && !waiting(client, status))
                break;
        }
        if (!serverDone) {
            const int status = SSL_do_handshake(server);
            serverDone = status == 1;
            if (!serverDone && !waiting(server, status))
                break;
        }
    }
    result.completed = clientDone && serverDone;
    // Read before the objects are freed. It is X509_V_OK as well when no certificate arrived, so
    // it means something only together with `completed`.
    result.verifyResult = SSL_get_verify_result(client);
    result.version = SSL_version(client);
    // On the client side this list includes the leaf. It belongs to the SSL object and is not
    // freed here.
    if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(client))
        result.chainLength = sk_X509_num(chain);
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientContext);
    SSL_CTX_free(serverContext);
    return result;
}

TEST_F(OpenSslInteropTest, TheServedChainPassesATls13HandshakeWithAClientTrustingOnlyTheAuthority) {
    const auto loaded = load(kNames);
    const Certificate& authority = loaded.served.chain.back();
    // Another Mac's authority: the same name, another key.
    const auto other =
        CertificateRequest{
            "Lumvane authority (Mac)", "Lumvane authority (Mac)", now_, now_ + Days(30), true, kNames}
            .sign(testKey(8), testKey(8));
    ASSERT_TRUE(other);
    const struct {
        const char* host;
        const Certificate& anchor;
        long verifyResult;
    } cases[] = {
        {"mac.local", authority, X509_V_OK},
        {"localhost", authority, X509_V_OK},
        {"192.168.1.20", authority, X509_V_OK},
        {"other.local", authority, X509_V_ERR_HOSTNAME_MISMATCH},
        {"10.0.0.9", authority, X509_V_ERR_IP_ADDRESS_MISMATCH},
        {"mac.local", *other, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN},
    };
    for (const auto& c : cases) {
        const Handshake done = handshake(loaded.served, c.anchor, c.host);
        EXPECT_EQ(done.verifyResult, c.verifyResult)
            << c.host << ": " << X509_verify_cert_error_string(done.verifyResult);
        EXPECT_EQ(done.completed, c.verifyResult == X509_V_OK) << c.host;
        if (done.completed) {
            EXPECT_EQ(done.version, TLS1_3_VERSION);
            EXPECT_EQ(done.chainLength, 2) << c.host;
        }
    }
}

// The product's own key size, once: both keys are made as the product makes them.
TEST_F(OpenSslInteropTest, RealKeysMakeAVerifiableChain) {
    keychain_.realKeys = true;
    const auto loaded = load(kNames);
    EXPECT_EQ(authorityKey().bits(), kCertificateKeyBits);
    EXPECT_EQ(loaded.served.identity.key.bits(), kCertificateKeyBits);
    const Outcome checked =
        verify(loaded.served.chain.front(), write("authority.pem", loaded.served.chain.back()),
               "-verify_hostname mac.local");
    EXPECT_EQ(checked.status, 0) << checked.output;
    const Outcome text =
        run("openssl x509 -text -noout -in " + write("authority.pem", loaded.served.chain.back()));
    EXPECT_NE(text.output.find("Public-Key: (4096 bit)"), std::string::npos) << text.output;
}

TEST_F(OpenSslInteropTest, AnAuthorityInTheUserDatabaseIsTrustedUntilRemoved) {
    LUMVANE_REQUIRE_SERVICE(hasProgram("certutil"), "certutil (NSS tools)");
    testing::TemporaryHome home;
    const auto loaded = load(kNames);
    const Certificate& authority = loaded.served.chain.back();
    EXPECT_FALSE(isTrustedOnThisMac(authority));
    ASSERT_EQ(platform::trustForServers(authority.der(), "Lumvane authority"), 0);
    EXPECT_TRUE(isTrustedOnThisMac(authority));
    // Trust is asked of the certificate itself: the leaf is not trusted, although its issuer now
    // is.
    EXPECT_FALSE(isTrustedOnThisMac(loaded.served.chain.front()));

    const Outcome listed = run("certutil -L -d sql:" + platform::userTrustFolder());
    EXPECT_NE(listed.output.find("Lumvane authority"), std::string::npos) << listed.output;
    // Removed with the NSS tool under the nickname given above, so the last check has to read the
    // database again and cannot rely on an earlier answer.
    const Outcome removed = run("certutil -D -n 'Lumvane authority' -d sql:" + platform::userTrustFolder());
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_FALSE(isTrustedOnThisMac(authority));
}

}  // namespace
}  // namespace lumvane::certificates
