// Feeds arbitrary bytes to the PEM reader, to the certificate and key file readers, and, wrapped
// as the body of a PEM block, checks that the block reads back as those bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Base64.h"
#include "certificates/OwnCertificate.h"
#include "certificates/Pem.h"

namespace {

using namespace lumvane::certificates;

der::ByteView viewOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const der::ByteView file(data, size);
    if (auto label = pem::label(file))
        (void)pem::blocks(*label, file);
    (void)pem::blocks("CERTIFICATE", file);
    (void)pem::readCertificates(file);
    (void)own_certificate::readPrivateKey(file);

    // Lines of 64 characters, the last break a carriage return and line feed.
    const std::string body = lumvane::core::base64Encode(file);
    std::string wrapped = "-----BEGIN TEST-----\n";
    for (std::size_t at = 0; at < body.size(); at += 64)
        wrapped += body.substr(at, 64) + "\n";
    wrapped += "-----END TEST-----\r\n";
    const auto read = pem::blocks("TEST", viewOf(wrapped));
    if (read.size() != 1 || read.front() != der::Bytes(file.begin(), file.end()))
        std::abort();
    if (pem::label(viewOf(wrapped)) != "TEST")
        std::abort();
    return 0;
}
