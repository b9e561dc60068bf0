// Feeds arbitrary bytes to the request reader, split into two reads at the first byte's position.
#include <cstddef>
#include <cstdint>

#include "server/RequestReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumvane;
    const std::size_t split = size == 0 ? 0 : data[0] % size;
    core::Bytes buffer(data, data + split);
    for (int round = 0; round < 2; ++round) {
        for (;;) {
            auto step = server::readRequest(buffer, round == 1, "fuzz");
            if (!std::holds_alternative<server::Incoming>(step))
                break;
            const auto& incoming = std::get<server::Incoming>(step);
            if (incoming.kind == server::Incoming::Kind::tooLarge)
                break;
            (void)incoming.head.host();
            (void)incoming.head.isSameOrigin();
        }
        buffer.insert(buffer.end(), data + split, data + size);
    }
    return 0;
}
