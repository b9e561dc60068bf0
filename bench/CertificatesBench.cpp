// Figures of the certificate code: writing a server certificate's DER, signing it, and making
// a Mac certificate from nothing (two RSA 4096 keys, an authority and a server certificate),
// where key generation dominates. Printed, never asserted.
#include <benchmark/benchmark.h>

#include "certificates/CertificateRequest.h"
#include "certificates/Keys.h"

namespace {

using namespace lumvane::certificates;

// A fixed instant instead of the clock, so the validity dates encode to the same bytes in every
// run.
const lumvane::core::WallTime kNow{std::chrono::seconds(1'800'000'000)};

// The issuer name equals the subject of the authority that makeMacCertificate builds. The flag is
// false here and true for that authority.
CertificateRequest serverRequest() {
    return {"mac.local", "Lumvane authority (Mac)",
            kNow,        kNow + std::chrono::hours(24 * 825),
            false,       {{"mac.local", "localhost"}, {"192.168.1.20", "127.0.0.1", "fe80::1"}, "Mac"}};
}

// Generated on the first call and kept for the process, so one slow RSA generation serves both
// benchmarks that use it.
const lumvane::platform::PrivateKey& key4096() {
    static const auto key = *createPrivateKey(kCertificateKeyBits);
    return key;
}

void serverCertificateDer(benchmark::State& state) {
    const CertificateRequest request = serverRequest();
    // Twenty equal filler bytes serve as both identifiers that certificateExtensions takes, so
    // nothing is derived from a key inside the loop.
    const der::Bytes id(20, 0x42);
    const der::Bytes spki = *subjectPublicKeyInfo(key4096());
    for (auto _ : state) {
        // Integer 2 under tag 0xA0 is X.509 version 3, since versions count from zero. The serial
        // number is drawn anew in each pass, while the public key was encoded once above.
        const der::Bytes tbs = der::sequence({
            der::encode(0xA0, der::integer(2)),
            der::unsignedInteger(randomSerialNumber()),
            certificateName(request.issuerName),
            der::sequence({der::time(request.notBefore), der::time(request.notAfter)}),
            certificateName(request.subjectName),
            spki,
            der::constructed(0xA3, {der::sequence(certificateExtensions(request, id, id))}),
        });
        benchmark::DoNotOptimize(tbs.data());
    }
}
BENCHMARK(serverCertificateDer);

void signServerCertificate(benchmark::State& state) {
    const CertificateRequest request = serverRequest();
    for (auto _ : state)
        benchmark::DoNotOptimize(request.sign(key4096(), key4096()).ok());
}
BENCHMARK(signServerCertificate)->Unit(benchmark::kMillisecond);

void makeMacCertificate(benchmark::State& state) {
    for (auto _ : state) {
        const auto authorityKey = createPrivateKey(kCertificateKeyBits);
        const auto serverKey = createPrivateKey(kCertificateKeyBits);
        // Self-signed: subject and issuer names are equal, and the authority's own key is passed
        // as subject key and signing key.
        CertificateRequest authority{"Lumvane authority (Mac)",
                                     "Lumvane authority (Mac)",
                                     kNow,
                                     kNow + std::chrono::hours(24 * 3650),
                                     true,
                                     serverRequest().names};
        benchmark::DoNotOptimize(authority.sign(*authorityKey, *authorityKey).ok());
        benchmark::DoNotOptimize(serverRequest().sign(*serverKey, *authorityKey).ok());
    }
}
// Three passes make six 4096-bit keys, which bounds the run although the time of a single
// generation varies.
BENCHMARK(makeMacCertificate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
