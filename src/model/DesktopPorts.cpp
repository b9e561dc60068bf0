/*
 * Finds the preferred address by handing the platform's current addresses to its own choice on
 * each call.
 */
#include "model/DesktopPorts.h"

#include "platform/system/NetworkAddress.h"

namespace lumvane::shell {

std::optional<std::string> DesktopNetworkFacts::preferredAddress() const {
    return platform::NetworkAddress::preferred(platform::NetworkAddress::current());
}

}  // namespace lumvane::shell
