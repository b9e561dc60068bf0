/*
 * Gives out the served certificate of the shared test identity, which the loopback server also
 * uses.
 */
#include "pageapi/GateFixture.h"
#include "pageapi/TestIdentity.h"

namespace lumvane::pageapi::testing {

const certificates::ServedCertificate& testServedCertificate() {
    return TestIdentity::shared().served;
}

}  // namespace lumvane::pageapi::testing
