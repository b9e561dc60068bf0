// Feeds arbitrary request lines to the simulator runtime's request decoder: every line must be
// answered (an error or a reply) and nothing may throw or crash. A request that reaches its handler
// is written back and decoded again, which must give the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/simulator/RuntimeProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumvane::platform::protocol;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string reply = serveRequest(line, [](auto operation, const auto& request) {
        using Operation = decltype(operation);
        typename Operation::Request again{};
        if (!fromJson(toJson(request), again) || toJson(again) != toJson(request))
            std::abort();
        return Answer<Operation>(typename Operation::Reply{});
    });
    if (reply.empty())
        std::abort();
    return 0;
}
