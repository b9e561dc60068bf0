// Runs a page server on 127.0.0.1 for the request-rate comparison of bench/server-vs-nginx.sh: one
// thread, a throw-away certificate and the public icon route. Writes the certificate, its key and
// the icon's bytes into <folder> so that another server can present and serve the same, prints
// "port <n>" once it listens, and serves until its standard input closes.
// Usage: page_server_driver <folder>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "server/PageResources.h"
#include "server/PageServer.h"
#include "server/Routes.h"
#include "support/SelfSignedIdentity.h"
#include "support/TestGate.h"

namespace {

void writePem(const std::string& path, const lumvane::core::Bytes& der, bool isKey) {
    const unsigned char* bytes = der.data();
    FILE* file = std::fopen(path.c_str(), "w");
    if (isKey) {
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &bytes, static_cast<long>(der.size()));
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
        EVP_PKEY_free(key);
    } else {
        X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
        PEM_write_X509(file, certificate);
        X509_free(certificate);
    }
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumvane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_server_driver <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto identity = testing::makeSelfSignedIdentity();
    writePem(folder + "/certificate.pem", identity.chain.front(), false);
    writePem(folder + "/key.pem", identity.privateKey, true);

    // A small icon-sized reply: 512 bytes of a fixed pattern.
    core::Bytes icon(512);
    for (std::size_t i = 0; i < icon.size(); ++i)
        icon[i] = static_cast<std::uint8_t>(i * 7);
    std::ofstream(folder + "/icon.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
    server::PageResources resources;
    resources.lightIcon = icon;

    core::BlockingPool blocking;
    core::CooperativePool pool(1);
    // wrk opens all its connections from one address at once. The bound on handshakes from one
    // address, there for peers that hold handshakes open, would end all but 8 of them and have wrk
    // connect again in a loop that costs both sides more than the requests measured; so here one
    // address may have as many handshakes as the server has in all.
    server::ConnectionLimits limits;
    limits.handshakesPerAddress = limits.handshakes;
    auto started = server::PageServer::start(
        identity, 0, std::string("127.0.0.1"), std::make_shared<testing::TestGate>(),
        server::IdleAllowance::standard(), pool, blocking, limits,
        std::make_shared<const server::ServedResources>(resources),
        std::make_shared<const server::Routes>(server::resourceRoutes()));
    if (!started.ok() || started.value()->failure())
        return 1;
    std::cout << "port " << started.value()->port() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    started.value()->stop();
    started.value()->join(std::chrono::seconds(5));
    return 0;
}
