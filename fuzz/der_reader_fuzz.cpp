// Feeds arbitrary bytes to the DER reader and to what reads certificates and name constraints
// with it. A written element must read back as itself, and parsed constraints must survive
// being written and parsed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certificates/Certificate.h"
#include "certificates/CertificateRequest.h"
#include "certificates/Der.h"
#include "certificates/NameConstraints.h"

namespace {

using namespace lumvane::certificates;

void expect(bool condition) {
    if (!condition)
        std::abort();
}

void walk(der::ByteView bytes, int depth) {
    der::ByteView rest = bytes;
    while (auto read = der::read(rest)) {
        expect(read->rest.size() < rest.size());
        const der::Element& element = read->element;
        expect(der::readOne(der::encode(element.tag, element.content)) == element);
        (void)der::objectIdentifierText(element);
        if (depth < 8 && (element.tag & 0x20) != 0)
            walk(element.content, depth + 1);
        rest = read->rest;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const der::ByteView bytes(data, size);
    walk(bytes, 0);
    if (auto all = der::readAll(bytes))
        expect(all->size() != 1 || der::readOne(bytes) == all->front());
    (void)addressText(bytes);

    if (auto constraints = NameConstraints::parse(bytes)) {
        expect(NameConstraints::parse(constraints->der()) == *constraints);
        (void)constraints->permittedNames({{"mac.local", "localhost"}, {"192.168.1.20", "::1"}, "Mac"});
    }

    if (auto certificate = Certificate::fromDer(bytes)) {
        expect(certificate->der() == der::Bytes(bytes.begin(), bytes.end()));
        (void)certificate->notAfter();
        (void)certificate->subjectSummary();
        (void)certificate->publicKeyExternal();
        (void)certificateNames(*certificate);
        (void)extensionValue("2.5.29.30", *certificate);
    }
    return 0;
}
